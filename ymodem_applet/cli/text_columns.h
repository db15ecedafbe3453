// How many terminal columns a UTF-8 text takes, and cutting it to fit: for
// the tool's live line, whose file name is the part that gives way.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// East Asian wide characters take two columns, every other character one.
int text_columns(std::string_view utf8);

// The longest start of `utf8` that takes at most `columns` columns.
std::string first_columns(std::string_view utf8, int columns);
// The longest end of `utf8` that takes at most `columns` columns.
std::string last_columns(std::string_view utf8, int columns);

// `utf8` within `columns`: whole when it fits, else its start and its end
// (where a file's type shows) joined by "...".
std::string shorten_to_columns(std::string_view utf8, int columns);

// As shorten_to_columns, unless that would read the same as one of `others`
// shortened: then the part where the two differ is kept between the gaps
// ("...pp_eu_v....sfb"), so that two names differing only in their middle
// stay told apart.
std::string shorten_apart(std::string_view utf8, const std::vector<std::string>& others, int columns);
