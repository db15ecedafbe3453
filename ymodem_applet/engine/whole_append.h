// A record appended whole or not at all. A write that the file system cuts
// short (a full disk, a quota) would leave a fragment without its line
// end, onto which the next record is glued: two records lost, and a line
// that no reader can parse. The fragment is cut off again instead.
#pragma once

#include <string_view>

// Appends `record` to the file that `fd` has open for appending. Once
// `exclusive` (the writers' shared lock is held), a short write is undone
// by cutting the file back to its size before; without the lock another
// writer's record may lie behind the fragment, so it stays. Throws
// std::system_error with the system's reason when the write fails.
void append_whole(int fd, std::string_view record, bool exclusive);
