#include "tests/support/profiles/conformance.h"

#include <sstream>

namespace receiver_profiles {

using namespace std::chrono_literals;
using Time = SimulatedLink::Time;

RowResult run_row(const ReceiverProfile& profile, Case disturbance, const std::vector<ymodem::FileToSend>& files,
                  const std::map<std::string, std::string>& contents, SimulatedLink::Watcher* watcher) {
  ProfileReceiver receiver(profile, disturbance);
  SimulatedLink link(receiver);
  link.watch(watcher);
  ymodem::Sender sender([&](std::size_t size, double timeout) { return link.read(size, timeout); },
                        [&](const ymodem::Bytes& data, double) { link.write(data); }, {}, link.timing());
  RowResult row;
  bool last_complete = false;
  const ymodem::BatchResult result =
      sender.send(files, [&](int index, const std::string&, int total, int acknowledged) {
        last_complete = index + 1 == static_cast<int>(files.size()) && acknowledged == total;
      });
  row.failure = result.failure;
  // Told both ways, the end must be the same.
  row.sent = result.sent() && last_complete;
  row.identical = receiver.files() == contents;
  row.receiver = receiver.outcome();
  row.elapsed = link.now() - SimulatedLink::OPENED_AT;
  row.receiver_log = receiver.log();
  return row;
}

namespace {

Time as_time(Ms span) { return std::chrono::duration_cast<Time>(span); }

// From a damaged block to the receiver's second request for it.
Time second_request_after_damage(const ReceiverProfile& p, Ms interval) {
  switch (p.damaged) {
    case DamagedAnswer::request_at_once: return as_time(interval);
    case DamagedAnswer::wait_drain_nak: return 2 * as_time(p.damaged_wait + p.drain_quiet);
    case DamagedAnswer::drain_nak: return as_time(p.drain_quiet + interval + p.drain_quiet);
    case DamagedAnswer::nak: return as_time(interval);
    case DamagedAnswer::drop_nak: break;
  }
  return interval.count() > 0 ? as_time(interval) : as_time(ymodem::LINE_READ_TIMEOUT);
}

}  // namespace

Time allowed_cost(const ReceiverProfile& p, Case disturbance) {
  const Time margin = 500ms;
  const Time one_try = as_time(ymodem::LINE_READ_TIMEOUT);
  switch (disturbance) {
    case Case::clean: return 0ns;
    case Case::damaged_header:
    case Case::echoed_requests:
    case Case::echoed_text: return second_request_after_damage(p, p.header_interval) + margin;
    case Case::damaged_block:
    case Case::damaged_last_block: return second_request_after_damage(p, p.data_timeout) + margin;
    // The receiver asks for the next block after its time-out, twice; one
    // that never asks again is served after a try, and its answer to the
    // copy is waited for through another, since it may be a late one.
    case Case::lost_answer: return (p.data_timeout.count() > 0 ? 2 * as_time(p.data_timeout) : 2 * one_try) + margin;
    case Case::stale_request: return as_time(STALE_ACK_DELAY) + margin;
    // The copy written meanwhile is answered late, or never (then the
    // receiver's request for the next block says so), or cleared from its
    // input with the ACK (then the receiver's time-out answers for it).
    case Case::late_duplicate: {
      Time answer = as_time(LATE_DUPLICATE_DELAY);
      if (p.on_repeat == BlockAnswer::none) answer = as_time(LATE_DUPLICATE_DELAY + p.data_timeout);
      if (p.clears_input_after_answer) answer = as_time(p.data_timeout);
      return as_time(LATE_ACK_DELAY) + answer + margin;
    }
    case Case::restart: return as_time(std::chrono::seconds(70));
  }
  return 0ns;
}

std::string describe(const RowResult& row) {
  std::ostringstream text;
  text << (row.sent ? "sent" : "failed") << (row.identical ? ", files identical" : ", files differ");
  if (row.failure) text << ": " << row.failure->reason;
  text << " after " << std::chrono::duration<double>(row.elapsed).count() << " s";
  if (!row.receiver_log.empty()) text << "\nreceiver: " << row.receiver_log;
  return text.str();
}

}  // namespace receiver_profiles
