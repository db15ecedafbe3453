// The receiver's command line, parsed into what main() needs to run it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>

#include "tests/support/profiles/receiver_profile.h"
#include "tests/support/receiver/receiver.h"

namespace test_receiver {

struct CommandLine {
  bool help = false;
  std::filesystem::path port;
  ReceiverOptions receiver;
  unsigned time_limit_s = 120;
  bool silent = false;
  double fault_rate = 0;
  unsigned line_baud = 0;  // 0: answer as soon as the pty delivers
  std::uint64_t seed = 0;
  // Plays this family of bootloaders, disturbed as the case says, in place
  // of the scripted faults above.
  const receiver_profiles::ReceiverProfile* profile = nullptr;
  receiver_profiles::Case profile_case = receiver_profiles::Case::clean;
};

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

extern const char* const usage_text;

// Throws UsageError naming the offending option.
CommandLine parse_command_line(int argc, char** argv);

}  // namespace test_receiver
