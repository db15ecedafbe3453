/*
 * Holds two fixed tables, the receiver families and the disturbance cases, and finds an entry of
 * either by its name. Each table is built on the first call that needs it and stays unchanged
 * until the program ends, so the references and pointers handed out remain good and a receiver can
 * keep one to its profile. The families are pure data: their differences on the line come from how
 * the profile receiver reads these fields.
 */
#include "tests/support/profiles/receiver_profile.h"

#include <algorithm>

namespace receiver_profiles {

namespace {

using B = BlockAnswer;
using D = DamagedAnswer;

// The initialisers must name the fields in the order in which the struct declares them. A field
// left out takes its default, which for the delays is 0, and a delay of 0 switches that step off.
std::vector<ReceiverProfile> make_families() {
  std::vector<ReceiverProfile> all;
  // The answer to a damaged block comes 6 s later at the earliest: 5000 ms waited out, then 1000
  // ms of quiet.
  all.push_back({.name = "rb",
                 .family = "lrzsz rb",
                 .header_interval = Ms(10000),
                 .data_timeout = Ms(5000),
                 .on_data_timeout = B::nak,
                 .damaged = D::wait_drain_nak,
                 .damaged_wait = Ms(5000),
                 .drain_quiet = Ms(1000),
                 .on_repeat = B::ack,
                 .on_out_of_turn = B::nak,
                 .nak_first_eot = true,
                 .clears_input_after_answer = true,
                 .max_errors = 10,
                 .cancel_bytes = 2});
  // After a header's ACK the 'C' follows only if no block starts within 4 s, while its later waits
  // last 2 s.
  all.push_back({.name = "uboot",
                 .family = "U-Boot loady (xyzModem)",
                 .header_interval = Ms(2000),
                 .data_timeout = Ms(2000),
                 .on_data_timeout = B::request,
                 .damaged = D::request_at_once,
                 .data_request_after_header = Ms(4000),
                 .on_repeat = B::ack,
                 .on_out_of_turn = B::request,
                 .max_errors = 10,
                 .cancel_bytes = 3,
                 .text_before = "## Ready for binary (ymodem) download to 0x82000000 at 115200 bps...\r\n"});
  // A repeat gets NAK although the block is stored, and counts as an error until the next block is
  // taken. Under echoed_text its own menu comes back to it, and the 'a' in "Main" aborts the
  // transfer.
  all.push_back({.name = "iap",
                 .family = "vendor IAP loader",
                 .header_interval = Ms(1000),
                 .data_timeout = Ms(1000),
                 .on_data_timeout = B::request,
                 .damaged = D::request_at_once,
                 .on_repeat = B::nak,
                 .on_out_of_turn = B::nak,
                 .next_header_delay = Ms(1000),
                 .max_errors = 5,
                 .errors_in_a_row = true,
                 .cancel_bytes = 2,
                 .abort_on_a = true,
                 .text_before = "\r\n=================== Main Menu ============================\r\n\r\n"
                                "  Download image to the internal Flash ----------------- 1\r\n\r\n"
                                "  Waiting for the file to be sent ... (press 'a' to abort)\r\n",
                 .flash_write = Ms(20)});
  // It does not answer a repeat at all: after a lost ACK the sender hears nothing until the 'C' of
  // the 3 s time-out. A file's first block is answered after 15 + 1500 ms.
  all.push_back({.name = "secure",
                 .family = "secure-boot local loader",
                 .header_interval = Ms(3000),
                 .data_timeout = Ms(3000),
                 .on_data_timeout = B::request,
                 .damaged = D::request_at_once,
                 .drain_quiet = Ms(50),
                 .drain_after_header = Ms(50),
                 .on_repeat = B::none,
                 .on_out_of_turn = B::none,
                 .max_errors = 3,
                 .errors_in_a_row = true,
                 .cancel_bytes = 2,
                 .abort_on_a = true,
                 .trace_after_header = "\r\n[sfu] header ok, slot erase\r\n",
                 .flash_write = Ms(15),
                 .first_block_erase = Ms(1500)});
  all.push_back({.name = "barebox",
                 .family = "barebox loady",
                 .header_interval = Ms(3000),
                 .data_timeout = Ms(3000),
                 .on_data_timeout = B::nak,
                 .damaged = D::drain_nak,
                 .drain_quiet = Ms(1000),
                 .on_repeat = B::ack,
                 .on_out_of_turn = B::nak,
                 .max_errors = 5,
                 .cancel_bytes = 5,
                 .text_before = "barebox@board:/ loady\r\n## Ready for binary (ymodem) download at 115200 bps...\r\n"});
  // Both intervals are 0, so no timer runs while it waits for a block, and on_data_timeout has no
  // effect. When an answer is lost, only the sender can get things moving again.
  all.push_back({.name = "nuttx",
                 .family = "NuttX rb",
                 .header_interval = Ms(0),
                 .data_timeout = Ms(0),
                 .on_data_timeout = B::none,
                 .damaged = D::drop_nak,
                 .drain_quiet = Ms(10),
                 .on_repeat = B::ack,
                 .on_out_of_turn = B::request,
                 .max_errors = 100,
                 .cancel_bytes = 1});
  // With store for both answers a copy of a block is appended as if it were the next one. Damage
  // is answered with NAK at once, without a drain.
  all.push_back({.name = "ry",
                 .family = "RT-Thread ry",
                 .header_interval = Ms(1000),
                 .data_timeout = Ms(1000),
                 .on_data_timeout = B::nak,
                 .damaged = D::nak,
                 .on_repeat = B::store,
                 .on_out_of_turn = B::store,
                 .nak_first_eot = true,
                 .max_errors = 10,
                 .cancel_bytes = 1});
  return all;
}

}  // namespace

const std::vector<ReceiverProfile>& families() {
  static const std::vector<ReceiverProfile> all = make_families();
  return all;
}

const ReceiverProfile* find_family(std::string_view name) {
  const auto& all = families();
  // The match is exact, including case. The result points into the static table, so the caller
  // must not free it.
  const auto found = std::find_if(all.begin(), all.end(), [&](const ReceiverProfile& p) { return p.name == name; });
  return found == all.end() ? nullptr : &*found;
}

const std::vector<CaseInfo>& cases() {
  // Each Case has its entry here; a new one without an entry could not be found by name.
  static const std::vector<CaseInfo> all{
      {Case::clean, "clean"},
      {Case::damaged_header, "damaged_header"},
      {Case::damaged_block, "damaged_block"},
      {Case::damaged_last_block, "damaged_last_block"},
      {Case::lost_answer, "lost_answer"},
      {Case::stale_request, "stale_request"},
      {Case::late_duplicate, "late_duplicate"},
      {Case::echoed_requests, "echoed_requests"},
      {Case::echoed_text, "echoed_text"},
      {Case::restart, "restart"},
  };
  return all;
}

const CaseInfo* find_case(std::string_view name) {
  const auto& all = cases();
  // The view on the right makes this compare characters, not pointers.
  const auto found = std::find_if(all.begin(), all.end(), [&](const CaseInfo& c) { return c.name == name; });
  return found == all.end() ? nullptr : &*found;
}

}  // namespace receiver_profiles
