#include "ymodem/ymodem_sender.h"

#include <algorithm>
#include <array>
#include <utility>

#include "ymodem/batch_file.h"
#include "ymodem/line.h"
#include "ymodem/round_trips.h"

namespace ymodem {

namespace {

constexpr std::array<std::uint8_t, 3> ANSWERS_TO_A_BLOCK{ACK, NAK, CRC_REQUEST};
constexpr std::array<std::uint8_t, 1> CRC_ONLY{CRC_REQUEST};
constexpr std::array<std::uint8_t, 3> START_REQUESTS{CRC_REQUEST, NAK, STREAMING_REQUEST};
constexpr std::array<std::uint8_t, 2> REQUEST_OR_REFUSAL{CRC_REQUEST, NAK};
constexpr int CANCEL_BYTES = 5;

std::string other_mode_reason(std::uint8_t request) {
  if (request == NAK) return "The receiver asked for checksum mode (NAK), which this tool does not send";
  return "The receiver asked for YMODEM-g ('G'), which this tool does not send";
}

// What the receiver made of the copy of a block on the line.
enum class Answer {
  ack,
  nak,
  request,  // asked for it again with 'C'
  request_after_quiet,  // the same, with nothing before it: the receiver had gone quiet
  silence,
  gone,     // the line failed: the receiver went away
};

}  // namespace

// One run of `Sender::send`: the batch's flow, block by block.
//
// An ACK carries no block number, so the sender never lets two answers be
// confused: it writes a block again only once the receiver has answered the
// copy on the line (a NAK, or a request made after the copy reached it) or
// stayed silent through the whole try. A copy met with silence may still be
// answered late, so after an ACK to a block written again after silence it
// takes the answers to those copies out of the line, waiting for them
// through a whole try (among a file's data, until the receiver asks for the
// next block), before anything else is written. A copy the receiver
// has answered is never waited for again. An EOT counts as taken only once
// the receiver asks for what follows it.
//
// A receiver that clears its input right after it answers loses a block
// that reaches it before that: it answers nothing, times out and NAKs
// seconds later. Nothing on the line tells such a receiver from another
// until it has lost a block, and a pause before every write would slow
// every other line; so once the receiver has NAKed a header or data
// block, each later write waits a short quiet moment first.
class Sender::Batch {
 public:
  Batch(Line& line, const FileCallback& on_file) : _line(line), _on_file(on_file) {}

  void run(const std::vector<FileToSend>& to_send) {
    std::vector<BatchFile> files;
    files.reserve(to_send.size());
    for (const FileToSend& file : to_send) files.emplace_back(file);
    wait_for_start();
    if (files.empty()) return send_end_of_batch(false);
    AfterEnd last_end = AfterEnd::asked;
    for (std::size_t index = 0; index < files.size(); ++index) {
      const bool last = index + 1 == files.size();
      last_end = send_file(static_cast<int>(index), files[index], last);
      if (!last) report_complete(static_cast<int>(index), files[index]);
    }
    end_batch(last_end);
    // The last file is reported complete only now, once the batch has ended:
    // its end was taken, and the closing block was acknowledged or, where
    // the receiver stayed silent or went away, written with a warning.
    // Only a refused closing block fails.
    report_complete(static_cast<int>(files.size() - 1), files.back());
  }

 private:
  // What followed the ACK of a file's end.
  enum class AfterEnd {
    asked,      // the receiver asked for what follows: the end was taken
    not_taken,  // a NAK came first: that EOT was not taken
    silent,     // the receiver stayed silent, the EOT written again included
    went_away,  // the line failed after the last file's end was acknowledged
  };

  AfterEnd send_file(int index, BatchFile& file, bool last) {
    report(index, file.info().name, file.packets(), 0);
    send_until_acked(file.header(), "the header of " + file.info().name, file.info().name);
    wait_for_crc_request("the data of " + file.info().name);
    send_data(index, file);
    file.confirm_content();
    return send_end_of_file(file.info().name, last);
  }

  void send_data(int index, BatchFile& file) {
    std::array<std::uint8_t, LONG_BLOCK> chunk{};
    std::uint64_t left = file.info().size;
    for (int block = 1; left > 0; ++block) {
      const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, LONG_BLOCK));
      file.read_next(std::span(chunk).first(wanted));
      const Bytes framed = frame_block(static_cast<std::uint8_t>(block & 0xFF), std::span(chunk).first(wanted),
                                       LONG_BLOCK, DATA_PAD);
      send_until_acked(framed, "block " + std::to_string(block) + " of " + file.info().name, file.info().name, true);
      left -= wanted;
      if (block < file.packets()) report(index, file.info().name, file.packets(), block);
    }
  }

  // `file` names the file the block belongs to, for a reason that says the
  // receiver started over while it was being sent.
  void send_until_acked(const Bytes& block, const std::string& what, const std::string& file,
                        bool data_block = false) {
    const SenderTiming& timing = _line.timing();
    const auto give_up = _line.now() + timing.answer_limit;
    int unanswered = 0;  // copies on the line that the receiver has not answered yet
    bool went_quiet = false;
    bool asked_after_quiet = false;
    for (int attempt = 1; attempt <= MAX_TRIES; ++attempt) {
      // A pause before a copy written again while another may still be
      // answered would let the write's discard drop that answer.
      write(block, unanswered == 0);
      ++unanswered;
      const auto written = _line.now();
      const Answer answer = await_answer(block.size(), std::min(give_up, _line.now() + timing.read_timeout), what,
                                         unanswered == 1);
      if (answer == Answer::ack) {
        return take_answers_to_other_copies(unanswered - 1, block.size(),
                                            data_block ? std::optional(written) : std::nullopt);
      }
      // A NAK, or a request made once the copy had reached the receiver, is
      // the receiver's answer to that copy: it will not take it any more.
      if (answer == Answer::nak || answer == Answer::request || answer == Answer::request_after_quiet) --unanswered;
      // Receivers refuse a file's first EOT on purpose: only a block counts.
      if (answer == Answer::nak && block.size() > 1) _pause_before_writes = true;
      went_quiet = went_quiet || answer == Answer::silence;
      asked_after_quiet = asked_after_quiet || answer == Answer::request_after_quiet ||
                          (went_quiet && answer == Answer::request);
      if (_line.now() >= give_up) break;
    }
    // A receiver that went quiet and then only asked, refusing every copy,
    // is a remote that restarted and wants a new batch.
    if (asked_after_quiet) {
      throw BatchFailure(FailureKind::receiver_restarted,
                         "The receiver started over while " + file + " was being sent: it went quiet at " + what +
                             ", then asked for a new transfer",
                         true, file);
    }
    if (_line.now() >= give_up) {
      throw BatchFailure(FailureKind::stopped_answering,
                         "The receiver stopped answering: no acknowledgement of " + what + " for " +
                             std::to_string(timing.answer_limit.count()) + " s",
                         true);
    }
    throw BatchFailure(FailureKind::stopped_answering,
                       "The receiver did not acknowledge " + what + " after " +
                           std::to_string(MAX_TRIES) + " tries",
                       true);
  }

  // A 'C' in place of an answer may be stale: sent before the copy reached
  // the receiver (its periodic request crossed the copy on the wire, or it
  // answered bytes that came before the copy) and followed by an ACK that
  // comes late behind a flash write. A stale request arrives within the
  // copy's time on the wire and one round trip of the line, so one that
  // comes later was made once the receiver had the copy, and it will not
  // take that copy any more; so is a stale one followed by silence to the
  // end of the try.
  Answer await_answer(std::size_t length, Line::TimePoint try_end, const std::string& what, bool only_copy) {
    const auto written = _line.now();
    bool asked = false;
    for (;;) {
      const auto byte = _line.await(ANSWERS_TO_A_BLOCK, try_end, "the acknowledgement of " + what);
      if (!byte) return asked ? Answer::request : Answer::silence;
      if (*byte == NAK) return Answer::nak;
      if (*byte == ACK) {
        if (only_copy && !asked) _round_trips.take(length, _line.now() - written);
        return Answer::ack;
      }
      if (_line.now() - written > _round_trips.stale_window(length, _line.timing())) {
        // The ACK may already be waiting right behind the request.
        if (_line.arrived(ACK)) return Answer::ack;
        return asked ? Answer::request : Answer::request_after_quiet;
      }
      asked = true;
    }
  }

  // Whichever copy the ACK was for, the receiver may still answer the other
  // ones. Their answers are taken out of the line here, so that none is
  // read as the answer to what comes next; a request among them is kept for
  // the wait that follows a header or an end of file. Among a file's data
  // no receiver asks together with an ACK, so a request made once the last
  // copy had reached it says that it has answered every copy and waits for
  // the next block.
  void take_answers_to_other_copies(int copies, std::size_t length,
                                    std::optional<Line::TimePoint> data_block_written) {
    if (copies <= 0) return;
    // The receiver answers a copy within its own try, which starts once it
    // has answered the one before.
    const auto end = _line.now() + _line.timing().read_timeout;
    while (copies > 0 && _line.now() < end) {
      const auto byte = _line.await(ANSWERS_TO_A_BLOCK, end, "");
      if (!byte) return;
      if (*byte != CRC_REQUEST) {
        --copies;
      } else if (data_block_written &&
                 _line.now() - *data_block_written > _round_trips.stale_window(length, _line.timing())) {
        return;
      } else {
        _request_waiting = true;
      }
    }
  }

  // The ACK after an EOT may still be a late answer to an earlier copy, or
  // a receiver's second ACK to the last block: it shows nothing yet. The
  // receiver took the end once it asks for what follows ('C'). A NAK before
  // that request is its answer to the EOT, which it did not take (receivers
  // refuse the first EOT on purpose), so the EOT is written again; so it is
  // after a try of silence, since that answer may have been lost. After the
  // last file, a receiver silent also after that is a remote that has its
  // files and asks for nothing more. Nothing here depends on how late an
  // answer comes.
  AfterEnd send_end_of_file(const std::string& name, bool last) {
    const std::string what = "the end of " + name;
    const auto give_up = _line.now() + _line.timing().answer_limit;
    const auto try_end = [&] { return std::min(give_up, _line.now() + _line.timing().end_request_wait); };
    bool written_after_silence = false;
    for (int attempt = 1; attempt <= MAX_TRIES; ++attempt) {
      send_until_acked(Bytes{EOT}, what, name);
      AfterEnd after = await_request_after_end(try_end(), last, name);
      while (after == AfterEnd::silent && _line.now() < give_up && !(last && written_after_silence)) {
        written_after_silence = true;
        write(Bytes{EOT});
        after = await_request_after_end(try_end(), last, name);
      }
      if (after == AfterEnd::silent && !last) break;
      if (after != AfterEnd::not_taken) return after;
      if (_line.now() >= give_up) break;
    }
    throw BatchFailure(FailureKind::stopped_answering,
                       "The receiver did not ask for what follows " + what + " within " +
                           std::to_string(_line.timing().answer_limit.count()) + " s",
                       true);
  }

  AfterEnd await_request_after_end(Line::TimePoint deadline, bool last, const std::string& name) {
    if (std::exchange(_request_waiting, false)) return AfterEnd::asked;
    const std::string waiting_for =
        last ? "its request for the end of the batch" : "its request for the file after " + name;
    try {
      while (_line.now() < deadline) {
        const auto byte = _line.await(REQUEST_OR_REFUSAL, deadline, waiting_for);
        if (byte == CRC_REQUEST) return AfterEnd::asked;
        if (byte == NAK) return AfterEnd::not_taken;
      }
    } catch (const BatchFailure&) {
      throw;
    } catch (const Interrupted&) {
      throw;
    } catch (const std::exception&) {
      if (!last) throw;
      return AfterEnd::went_away;
    }
    return AfterEnd::silent;
  }

  // Every file's end has been taken by now. A remote that resets once it
  // has its files asks for nothing more: it goes away, or stays silent and
  // the closing block is written once anyway; the batch counts as sent.
  void end_batch(AfterEnd last_end) {
    if (last_end == AfterEnd::asked) return send_end_of_batch();
    if (last_end == AfterEnd::went_away) return warn_went_away();
    try {
      write(end_of_batch_block());
    } catch (const Interrupted&) {
      throw;
    } catch (const std::exception&) {
      return warn_went_away();
    }
    _line.warn(WarningKind::end_unconfirmed,
               "The receiver did not ask for the end of the batch; every file's end was acknowledged, "
               "so the batch counts as sent");
  }

  void warn_went_away() {
    _line.warn(WarningKind::end_unconfirmed,
               "The receiver went away after the end of the last file (a remote resets once it has its files); "
               "every file's end was acknowledged, so the batch counts as sent");
  }

  // A receiver that goes away (resets, hangs up the line) as the closing
  // block is written, or stays silent after it, has still received every
  // file whose end it took. Only a refusal counts as failure, or, for a
  // batch without files, a closing block that could never be written.
  void send_end_of_batch(bool files_taken = true) {
    const Bytes block = end_of_batch_block();
    const auto give_up = _line.now() + _line.timing().answer_limit;
    bool refused_every_time = true;
    for (int attempt = 1; attempt <= MAX_TRIES && _line.now() < give_up; ++attempt) {
      const auto answer = try_end_of_batch(block, attempt == 1 && !files_taken, give_up);
      if (answer == Answer::ack) return;
      if (answer == Answer::gone) return warn_went_away();
      if (answer == Answer::silence) return warn_end_not_acknowledged();
      refused_every_time = refused_every_time && answer == Answer::nak;
    }
    if (refused_every_time) {
      throw BatchFailure(FailureKind::end_refused,
                         "The receiver refused the end of the batch " + std::to_string(MAX_TRIES) + " times", true);
    }
    warn_end_not_acknowledged();
  }

  // A line that fails as the closing block is written is the receiver
  // going away, unless nothing at all reached it before; one that fails
  // once it is out is told as silence after it.
  Answer try_end_of_batch(const Bytes& block, bool nothing_taken, Line::TimePoint give_up) {
    try {
      write(block);
    } catch (const Interrupted&) {
      throw;
    } catch (const std::exception&) {
      if (nothing_taken) throw;
      return Answer::gone;
    }
    try {
      return await_answer(block.size(), std::min(give_up, _line.now() + _line.timing().end_answer_wait),
                          "the end of the batch", false);
    } catch (const BatchFailure&) {
      throw;
    } catch (const Interrupted&) {
      throw;
    } catch (const std::exception&) {
      return Answer::silence;  // it went once the closing block was out
    }
  }

  void warn_end_not_acknowledged() {
    _line.warn(WarningKind::end_unconfirmed,
               "The receiver did not acknowledge the end of the batch; every file's end was acknowledged, "
               "so the batch counts as sent");
  }

  // The receiver's first request names the mode it wants. A receiver that
  // asks for another mode may still fall back to CRC mode within a moment.
  // A request it sent before the port was opened counts: some receivers ask
  // only once.
  void wait_for_start() {
    const auto give_up = _line.now() + _line.timing().answer_limit;
    std::optional<std::uint8_t> other_mode;
    auto end = give_up;
    while (_line.now() < end) {
      const auto request = _line.await(START_REQUESTS, end, "its request for the start of the transfer");
      if (request == CRC_REQUEST) return;
      if (request && !other_mode) {
        other_mode = request;
        end = std::min(give_up, _line.now() + _line.timing().other_mode_grace);
      }
    }
    if (other_mode) throw BatchFailure(FailureKind::other_mode, other_mode_reason(*other_mode), true);
    throw BatchFailure(FailureKind::no_start_request,
                       "The receiver did not ask for the start of the transfer within " +
                           std::to_string(_line.timing().answer_limit.count()) + " s",
                       true);
  }

  void wait_for_crc_request(const std::string& what) {
    if (std::exchange(_request_waiting, false)) return;
    const auto give_up = _line.now() + _line.timing().answer_limit;
    if (await_request(give_up, "its request for " + what)) return;
    throw BatchFailure(FailureKind::stopped_answering, "The receiver did not ask for " + what + " within " +
                           std::to_string(_line.timing().answer_limit.count()) + " s",
                       true);
  }

  bool await_request(Line::TimePoint deadline, const std::string& waiting_for) {
    while (_line.now() < deadline) {
      if (_line.await(CRC_ONLY, deadline, waiting_for)) return true;
    }
    return false;
  }

  // A request kept from before a write is answered by that write, or stale.
  // The pause is a sleep, not a read: what comes meanwhile is dropped with
  // the input that the write discards, as it would be without the pause,
  // and with every copy on the line answered none of it is an answer due.
  void write(const Bytes& data, bool nothing_to_answer = true) {
    _request_waiting = false;
    if (_pause_before_writes && nothing_to_answer) _line.timing().sleep(_line.timing().pause_after_loss);
    _line.write(data);
  }

  void report_complete(int index, const BatchFile& file) {
    report(index, file.info().name, file.packets(), file.packets());
  }

  // An error of the caller's own callback is no failure of the line. The
  // receiver, heard from before the first report, is told the batch ended.
  void report(int index, const std::string& name, int total, int acknowledged) {
    if (!_on_file) return;
    try {
      _on_file(index, name, total, acknowledged);
    } catch (const Interrupted&) {
      throw;
    } catch (const std::exception& error) {
      throw BatchFailure(FailureKind::caller_failed, unexpected_error_reason(error.what()), true, error.what());
    }
  }

  Line& _line;
  const FileCallback& _on_file;
  // A 'C' that came among the answers to a block's other copies.
  bool _request_waiting = false;
  // Set once the receiver NAKed a header or data block.
  bool _pause_before_writes = false;
  RoundTrips _round_trips;
};

Sender::Sender(ReadFn read, WriteFn write, WarningCallback on_warning, SenderTiming timing)
    : _read(std::move(read)),
      _write(std::move(write)),
      _on_warning(std::move(on_warning)),
      _timing(std::move(timing)) {}

BatchResult Sender::send(const std::vector<FileToSend>& files, const FileCallback& on_file) {
  _failure.reset();
  Line line(_read, _write, _on_warning, _timing);
  bool cancel_receiver = false;
  try {
    Batch(line, on_file).run(files);
    return {};
  } catch (const BatchFailure& failure) {
    _failure = Failure{failure.kind, failure.what(), failure.detail};
    cancel_receiver = failure.cancel_receiver;
  } catch (const Interrupted& stop) {
    _failure = Failure{FailureKind::interrupted, stop.what(), {}};
    cancel_receiver = true;
  } catch (const std::exception& error) {
    _failure = Failure{FailureKind::line_failed, std::string("The serial port failed: ") + error.what(), error.what()};
  }
  if (cancel_receiver) {
    try {
      line.write(Bytes(CANCEL_BYTES, CAN));
    } catch (const std::exception&) {
      // The receiver learns of the end from its own time-out instead.
    }
  }
  if (on_file) on_file(-1, _failure->reason, 0, 0);
  return {_failure};
}

}  // namespace ymodem
