// Option parsing with getopt_long. Every number is checked whole, so a typo
// in a test's options fails loudly instead of scripting the wrong fault.
#include "tests/support/receiver/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

namespace test_receiver {

// Turns argv into a filled CommandLine, or throws UsageError at the first thing it cannot accept.
// getopt_long looks each option up in long_options and hands back an Option number; apply()
// switches on that number, converts the value through the small parsers and stores it in the
// CommandLine or its ReceiverOptions. Rules that need the finished result wait for check(). The
// enum, the table, the switch and this usage text are kept in step by hand, so a new option needs
// an entry in all four.
const char* const usage_text =
    "usage: ymodem_test_receiver --port PATH --out DIR [options]\n"
    "  --c-interval-ms N      'C' every N ms while waiting for a header (1000)\n"
    "  --next-c-delay-ms N    pause after a file's EOT ACK (0)\n"
    "  --ack-first-eot        ACK the first EOT instead of NAKing it\n"
    "  --nak-blocks LIST      NAK these data blocks (1 = first of the batch) once\n"
    "  --extra-c-before-ack   send a stray 'C' before every data block ACK\n"
    "  --c-blocks LIST        ask for these data blocks again with 'C' once\n"
    "  --start-request R      C, NAK or G: the request for the first header (C)\n"
    "  --flush-after-first-request  discard what comes between the first two requests\n"
    "  --slow-ack-ms N        pause before header ACKs and each file's first block ACK\n"
    "  --cancel-at-block N    answer data block N with CAN CAN CAN and exit\n"
    "  --vanish-at-block N    exit without answering at data block N\n"
    "  --silent               never send anything; exit at the time limit\n"
    "  --fault-rate R         drop, flip or delay each byte with probability R\n"
    "  --seed S               seed of the faults (0)\n"
    "  --line-baud N          answer only when the bytes read would have crossed\n"
    "                         a serial line of N baud (10 bits a byte)\n"
    "  --time-limit-s N       exit after N s whatever happens (120)\n"
    "  --c-repeat-ms N        ask for a --c-blocks block again every N ms (0: NAK after 1 s)\n"
    "  --c-give-up N          cancel after N requests for one block (0: never)\n"
    "  --ignore-unexpected    give no answer to a block with an unexpected number\n"
    "  --ask-once             ask for the first header once, then wait without end\n"
    "  --stale-c-at-block N   send 'C' just before data block N's ACK ...\n"
    "  --stale-ack-ms N       ... and send that ACK N ms later (0)\n"
    "  --stale-c-count N      how many 'C's go before it (1; 0: the ACK is only held)\n"
    "  --duplicate-delay-ms N answer a repeated block N ms after reading it (0)\n"
    "  --second-ack-ms N      send every ACK again N ms later (0: once)\n"
    "  --damaged-blocks LIST  take these data blocks for damaged once: purge, then NAK\n"
    "  --duplicates A         answer a repeated block with ack, nak or none (ack)\n"
    "  --reset-after-files N  after N files answer nothing more\n"
    "  --no-end-ack           leave the end of the batch unanswered\n"
    "  --profile NAME         play a family of bootloaders: rb, uboot, iap, secure, barebox, nuttx, ry\n"
    "  --case NAME            ... disturbed so: clean, damaged_header, damaged_block, damaged_last_block,\n"
    "                         lost_answer, stale_request, late_duplicate, echoed_requests, echoed_text, restart\n";

namespace {

// Numbering starts at 256, above every character code, so no option can be mistaken for the '?'
// that getopt_long returns on an error. The numbers only tie table rows to the cases in apply(),
// so their order is free.
enum Option : int {
  port = 256,
  out,
  c_interval,
  next_c_delay,
  ack_first_eot,
  nak_blocks,
  extra_c,
  c_blocks,
  start_request,
  flush_after_first,
  slow_ack,
  cancel_at,
  vanish_at,
  silent,
  fault_rate,
  seed,
  line_baud,
  time_limit,
  c_repeat,
  c_give_up,
  ignore_unexpected,
  ask_once,
  stale_c_at,
  stale_ack,
  stale_c_count,
  duplicate_delay,
  second_ack,
  damaged,
  duplicates,
  reset_after,
  no_end_ack,
  profile,
  profile_case,
  help,
};

// Because the flag pointer is null, getopt_long returns a row's last field, which is how an Option
// number reaches apply(). Rows with required_argument yield a value or an error; rows with
// no_argument leave optarg null. The row of nulls tells getopt_long where the table stops and must
// stay last.
const option long_options[] = {
    {"port", required_argument, nullptr, port},
    {"out", required_argument, nullptr, out},
    {"c-interval-ms", required_argument, nullptr, c_interval},
    {"next-c-delay-ms", required_argument, nullptr, next_c_delay},
    {"ack-first-eot", no_argument, nullptr, ack_first_eot},
    {"nak-blocks", required_argument, nullptr, nak_blocks},
    {"extra-c-before-ack", no_argument, nullptr, extra_c},
    {"c-blocks", required_argument, nullptr, c_blocks},
    {"start-request", required_argument, nullptr, start_request},
    {"flush-after-first-request", no_argument, nullptr, flush_after_first},
    {"slow-ack-ms", required_argument, nullptr, slow_ack},
    {"cancel-at-block", required_argument, nullptr, cancel_at},
    {"vanish-at-block", required_argument, nullptr, vanish_at},
    {"silent", no_argument, nullptr, silent},
    {"fault-rate", required_argument, nullptr, fault_rate},
    {"seed", required_argument, nullptr, seed},
    {"line-baud", required_argument, nullptr, line_baud},
    {"time-limit-s", required_argument, nullptr, time_limit},
    {"c-repeat-ms", required_argument, nullptr, c_repeat},
    {"c-give-up", required_argument, nullptr, c_give_up},
    {"ignore-unexpected", no_argument, nullptr, ignore_unexpected},
    {"ask-once", no_argument, nullptr, ask_once},
    {"stale-c-at-block", required_argument, nullptr, stale_c_at},
    {"stale-ack-ms", required_argument, nullptr, stale_ack},
    {"stale-c-count", required_argument, nullptr, stale_c_count},
    {"duplicate-delay-ms", required_argument, nullptr, duplicate_delay},
    {"second-ack-ms", required_argument, nullptr, second_ack},
    {"damaged-blocks", required_argument, nullptr, damaged},
    {"duplicates", required_argument, nullptr, duplicates},
    {"reset-after-files", required_argument, nullptr, reset_after},
    {"no-end-ack", no_argument, nullptr, no_end_ack},
    {"profile", required_argument, nullptr, profile},
    {"case", required_argument, nullptr, profile_case},
    {"help", no_argument, nullptr, help},
    {nullptr, 0, nullptr, 0},
};

// from_chars reports success for the part it could read, so the end pointer has to be compared
// too: "12x" gives 12 with end at the 'x' and is refused. It skips no blanks, and for an unsigned
// Number it takes no minus sign, so "-5" fails instead of wrapping round. A value too large for
// Number comes back as an error.
template <typename Number>
Number number(std::string_view option_name, std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
    throw UsageError("--" + std::string(option_name) + ": \"" + std::string(text) +
                     "\" is not a valid number");
  }
  return value;
}

// Serves the single block options and, through block_list(), each entry of a list, so 0 is refused
// in both.
std::uint64_t block_count(std::string_view option_name, std::string_view text) {
  const auto count = number<std::uint64_t>(option_name, text);
  if (count == 0) {
    throw UsageError("--" + std::string(option_name) + ": data blocks are counted from 1");
  }
  return count;
}

// Splits at commas and keeps each block once, whatever the order given. For "3,7" the first comma
// is at 1, so 3 goes in and begin becomes 2; no comma follows, so the end of the text (3) stands
// in for one, 7 goes in and begin becomes 4, which ends the loop.
std::set<std::uint64_t> block_list(std::string_view option_name, std::string_view text) {
  std::set<std::uint64_t> blocks;
  // The comparison is <= so that an empty last entry is still looked at: "3," comes back here with
  // begin equal to the size, and the empty piece makes number() throw. An empty list fails the
  // same way.
  for (std::size_t begin = 0; begin <= text.size();) {
    const std::size_t comma = std::min(text.find(',', begin), text.size());
    blocks.insert(block_count(option_name, text.substr(begin, comma - begin)));
    begin = comma + 1;
  }
  return blocks;
}

std::uint8_t request_byte(std::string_view text) {
  if (text == "C") return ymodem::CRC_REQUEST;
  if (text == "NAK") return ymodem::NAK;
  if (text == "G") return ymodem::STREAMING_REQUEST;
  throw UsageError("--start-request: \"" + std::string(text) + "\" is not C, NAK or G");
}

ReceiverOptions::Duplicates duplicates_answer(std::string_view text) {
  if (text == "ack") return ReceiverOptions::Duplicates::ack;
  if (text == "nak") return ReceiverOptions::Duplicates::nak;
  if (text == "none") return ReceiverOptions::Duplicates::none;
  throw UsageError("--duplicates: \"" + std::string(text) + "\" is not ack, nak or none");
}

// Reading the number as unsigned keeps negative pauses out.
std::chrono::milliseconds millis(std::string_view option_name, std::string_view text) {
  return std::chrono::milliseconds(number<unsigned>(option_name, text));
}

// The id must be the number of a row in the table, as every id from getopt_long other than '?' is.
// Error messages take the name from here because getopt_long also accepts unambiguous
// abbreviations: "--por" is reported as "--port".
std::string_view name_of(int id) {
  return std::find_if(std::begin(long_options), std::end(long_options),
                      [id](const option& entry) { return entry.val == id; })
      ->name;
}

// Each case assigns, so when an option is repeated the last one wins; a second block list replaces
// the first rather than adding to it. Flags ignore the value, which is empty for them.
void apply(CommandLine& line, int option, std::string_view value) {
  const std::string_view name = name_of(option);
  ReceiverOptions& receiver = line.receiver;
  switch (option) {
    case port: line.port = value; break;
    case out: receiver.out_dir = value; break;
    case c_interval: receiver.c_interval = millis(name, value); break;
    case next_c_delay: receiver.next_c_delay = millis(name, value); break;
    case ack_first_eot: receiver.ack_first_eot = true; break;
    case nak_blocks: receiver.nak_blocks = block_list(name, value); break;
    case c_blocks: receiver.c_blocks = block_list(name, value); break;
    case start_request: receiver.start_request = request_byte(value); break;
    case flush_after_first: receiver.flush_after_first_request = true; break;
    case extra_c: receiver.extra_c_before_ack = true; break;
    case slow_ack: receiver.slow_ack = millis(name, value); break;
    case cancel_at: receiver.cancel_at_block = block_count(name, value); break;
    case vanish_at: receiver.vanish_at_block = block_count(name, value); break;
    case silent: line.silent = true; break;
    // Only the syntax is checked at this point; the range is left to check().
    case fault_rate: line.fault_rate = number<double>(name, value); break;
    case seed: line.seed = number<std::uint64_t>(name, value); break;
    case line_baud: line.line_baud = number<unsigned>(name, value); break;
    case time_limit: line.time_limit_s = number<unsigned>(name, value); break;
    case c_repeat: receiver.c_repeat = millis(name, value); break;
    case c_give_up: receiver.c_requests_before_cancel = number<unsigned>(name, value); break;
    case ignore_unexpected: receiver.ignore_unexpected = true; break;
    case ask_once: receiver.ask_once = true; break;
    case stale_c_at: receiver.stale_c_at_block = block_count(name, value); break;
    case stale_ack: receiver.stale_ack = millis(name, value); break;
    case stale_c_count: receiver.stale_c_count = number<unsigned>(name, value); break;
    case duplicate_delay: receiver.duplicate_delay = millis(name, value); break;
    case second_ack: receiver.second_ack = millis(name, value); break;
    case damaged: receiver.damaged_blocks = block_list(name, value); break;
    case duplicates: receiver.duplicates = duplicates_answer(value); break;
    case reset_after: receiver.files_then_reset = number<std::size_t>(name, value); break;
    // The one flag that stores false: giving it switches an answer off.
    case no_end_ack: receiver.ack_end_of_batch = false; break;
    case profile:
      // A null result means the name is unknown. The pointer itself is kept, and a non-null one is
      // what makes main.cpp play a family instead of the scripted receiver.
      line.profile = receiver_profiles::find_family(value);
      if (!line.profile) throw UsageError("--profile: \"" + std::string(value) + "\" is no family");
      break;
    case profile_case: {
      const receiver_profiles::CaseInfo* found = receiver_profiles::find_case(value);
      if (!found) throw UsageError("--case: \"" + std::string(value) + "\" is no case");
      // Without --profile this choice has no effect, since only the family's receiver is given it.
      line.profile_case = found->value;
      break;
    }
    case help: line.help = true; break;
  }
}

// Runs after the last option, so the order of options on the command line does not matter.
void check(const CommandLine& line) {
  if (line.port.empty()) throw UsageError("--port is required");
  if (line.receiver.out_dir.empty()) throw UsageError("--out is required");
  if (line.receiver.c_interval.count() == 0) throw UsageError("--c-interval-ms must be at least 1");
  // alarm(0) sets no alarm at all, so a limit of 0 would let the process run for ever instead of
  // ending at once.
  if (line.time_limit_s == 0) throw UsageError("--time-limit-s must be at least 1");
  // Written as a negated range because from_chars accepts "nan" for a double: both comparisons are
  // false for NaN, so the negation refuses it, where "rate < 0 || rate > 1" would let it through.
  if (!(line.fault_rate >= 0 && line.fault_rate <= 1)) {
    throw UsageError("--fault-rate must lie in [0, 1]");
  }
}

}  // namespace

CommandLine parse_command_line(int argc, char** argv) {
  CommandLine line;
  // Silences getopt's own messages; the caller reports the UsageError instead.
  opterr = 0;
  // getopt keeps its position in a global, so each call has to set it back to the first argument
  // after the program name.
  optind = 1;
  for (int option = 0; (option = ::getopt_long(argc, argv, "", long_options, nullptr)) != -1;) {
    if (option == '?') {
      // getopt_long has already stepped past the long option it refused, so that option is one
      // place back. With "--port" as the last argument, optind equals argc and this names
      // "--port".
      throw UsageError("unknown option or missing value: " + std::string(argv[optind - 1]));
    }
    // Flags leave optarg null, and a string_view must not be built from a null pointer.
    apply(line, option, optarg != nullptr ? optarg : "");
  }
  // Once the loop ends, optind stands at the first argument that is no option, or at argc if there
  // is none.
  if (optind < argc) throw UsageError("unexpected argument: " + std::string(argv[optind]));
  // Lets --help work alone, without --port and --out. A malformed value next to it still throws,
  // because apply() has run by then.
  if (!line.help) check(line);
  return line;
}

}  // namespace test_receiver
