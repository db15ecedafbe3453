// The families of YMODEM receivers that real bootloaders run, each as the
// timers and answers that it shows on the line, and the disturbances of a
// transfer that every family is tried against. The profile receiver plays
// any of them, in memory on a simulated clock or on a tty in real time.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace receiver_profiles {

using Ms = std::chrono::milliseconds;

// What a family does with a block that arrives damaged (bad CRC, cut
// short) or with bytes where a block should start.
enum class DamagedAnswer {
  wait_drain_nak,     // waits out its time-out, drains until quiet, then NAK
  request_at_once,    // 'C' at once, then 'C' at each time-out
  drain_nak,          // drains its input until quiet, then NAK
  drop_nak,           // drops what has arrived, then NAK
  nak,                // NAK at once
};

// How it answers a block that is not the one it expects.
enum class BlockAnswer { ack, nak, request, none, store };

struct ReceiverProfile {
  std::string name;    // short, for command lines and tables
  std::string family;  // in words
  Ms header_interval;  // between requests for a header; 0: it asks once, then waits without end
  Ms data_timeout;     // its wait for the next data block; 0: without end
  BlockAnswer on_data_timeout;  // nak, request or none
  DamagedAnswer damaged;
  Ms damaged_wait{0};   // wait_drain_nak: the time-out it waits out first
  Ms drain_quiet{0};    // the quiet that ends a drain
  Ms data_request_after_header{0};  // 0: 'C' right after the header's ACK, else only when this wait times out
  Ms drain_after_header{0};         // drains its input between the header's ACK and its 'C'
  BlockAnswer on_repeat;            // the block it has just taken, again
  BlockAnswer on_out_of_turn;       // store: it checks no block number
  bool nak_first_eot = false;       // also: it wants EOT twice
  Ms next_header_delay{0};          // after a file's EOT ACK, before it asks for the next header
  bool clears_input_after_answer = false;  // what has arrived unread when it sends an ACK or a 'C' is lost
  int max_errors = 10;              // it gives up after more than this many
  bool errors_in_a_row = false;     // counted since the last good block
  int cancel_bytes = 2;             // CANs it sends when it gives up
  bool abort_on_a = false;          // an 'a' or 'A' where a block should start aborts it
  std::string text_before;          // written on the line before its first request
  std::string trace_after_header;   // a debug build's trace, written after each header's ACK
  Ms flash_write{0};                // before a data block's ACK
  Ms first_block_erase{0};          // before the first data block's ACK of a file, as well
};

// lrzsz rb, U-Boot loady, the vendor IAP loader, the secure-boot loader,
// barebox loady, NuttX rb, RT-Thread ry.
const std::vector<ReceiverProfile>& families();
// Nothing when no family has that name.
const ReceiverProfile* find_family(std::string_view name);

// One disturbance of a transfer. Data blocks are counted across the batch.
enum class Case {
  clean,
  damaged_header,      // the first header arrives with a bit flipped
  damaged_block,       // data block 2 arrives with a bit flipped
  damaged_last_block,  // the batch's last data block arrives with a bit flipped
  lost_answer,         // the ACK of data block 2 is lost on the line
  stale_request,       // a 'C' crosses data block 2 on the wire; its ACK comes 1 s late behind a flash write
  late_duplicate,      // the ACK of data block 2 comes 10.5 s late; the copy written meanwhile is answered 1 s late
  echoed_requests,     // its requests before the port opened come back to it, as a fresh USB port echoes them
  echoed_text,         // so do its text and its requests
  restart,             // it goes quiet at data block 3 for 2 s, then asks for a new batch
};

struct CaseInfo {
  Case value;
  const char* name;
};
const std::vector<CaseInfo>& cases();
const CaseInfo* find_case(std::string_view name);

// The disturbances' fixed figures.
inline constexpr int DISTURBED_BLOCK = 2;
inline constexpr int RESTART_BLOCK = 3;
inline constexpr Ms STALE_ACK_DELAY{1000};
inline constexpr Ms LATE_ACK_DELAY{10500};
inline constexpr Ms LATE_DUPLICATE_DELAY{1000};
inline constexpr Ms RESTART_QUIET{2000};

}  // namespace receiver_profiles
