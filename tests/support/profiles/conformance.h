// One row of the conformance table: a profile receiver disturbed by one
// case, the sender sending a small batch to it over the simulated line,
// and how the batch ended. The suite's table and its benchmark share it.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/profiles/profile_receiver.h"
#include "tests/support/profiles/simulated_link.h"
#include "ymodem/ymodem_sender.h"

namespace receiver_profiles {

struct RowResult {
  bool sent = false;  // the sender ended the batch as sent
  std::optional<ymodem::Failure> failure;
  bool identical = false;  // every file stored, with its bytes
  ProfileReceiver::Outcome receiver = ProfileReceiver::Outcome::running;
  SimulatedLink::Time elapsed{0};  // from the port's opening to the batch's end
  std::string receiver_log;
};

// `contents`: name -> bytes of each file, as the receiver must store it.
RowResult run_row(const ReceiverProfile& profile, Case disturbance, const std::vector<ymodem::FileToSend>& files,
                  const std::map<std::string, std::string>& contents, SimulatedLink::Watcher* watcher = nullptr);

// The most a case may cost over the profile's clean run: the time until
// the receiver's second request after the damage, and half a second more.
SimulatedLink::Time allowed_cost(const ReceiverProfile& profile, Case disturbance);

std::string describe(const RowResult& row);

}  // namespace receiver_profiles
