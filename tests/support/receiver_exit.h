// Exit statuses of ymodem_test_receiver, shared by the program and by the
// tests that check how a batch ended. 1 is left unused so that no stray
// failure can pass for one of these.
#pragma once

namespace test_support::receiver_exit {

inline constexpr int batch_complete = 0;    // the null header ended the batch
inline constexpr int usage = 2;             // bad command line
inline constexpr int sender_cancelled = 3;  // two CANs in a row came in
inline constexpr int scripted_cancel = 4;   // --cancel-at-block
inline constexpr int time_limit = 5;        // --time-limit-s ran out (also ends --silent)
inline constexpr int bad_header = 6;        // unsafe name or unreadable header
inline constexpr int io_error = 7;          // the tty or an output file failed
inline constexpr int scripted_vanish = 8;   // --vanish-at-block

}  // namespace test_support::receiver_exit
