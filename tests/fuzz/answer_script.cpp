/*
 * Turns a flat byte input into the outcomes of reads, and session data back into such bytes.
 * AnswerScript moves _next forward through the input and never back, and remembers a write failure
 * it meets until take_write_failure collects it. AnswerRecorder produces the same coding.
 */
#include "answer_script.h"

namespace fuzz {

ReadResult AnswerScript::next_read(std::size_t size) {
  ReadResult result{ReadResult::Kind::Data, {}};
  while (result.data.size() < size && _next < _input.size()) {
    const std::uint8_t byte = _input[_next];
    if (byte != ESCAPE) {
      result.data.push_back(byte);
      ++_next;
      continue;
    }
    if (_next + 1 == _input.size()) {  // a lone ESCAPE at the end means nothing
      ++_next;
      break;
    }
    const auto code = static_cast<LineEvent>(_input[_next + 1]);
    if (code == LineEvent::NextWriteFails) {
      _write_fails = true;
    } else if (code == LineEvent::TimeOut || code == LineEvent::ReadFails) {
      // An event ends the bytes gathered so far; it is the next read's.
      if (!result.data.empty()) break;
      // The event is consumed only now, so for the bytes 41 FF 00 the first read gives 41 and the
      // second times out.
      _next += 2;
      return {code == LineEvent::TimeOut ? ReadResult::Kind::TimeOut : ReadResult::Kind::Failure, {}};
    } else {
      result.data.push_back(ESCAPE);
    }
    _next += 2;
  }
  if (result.data.empty()) result.kind = ReadResult::Kind::TimeOut;
  return result;
}

bool AnswerScript::take_write_failure() {
  const bool fails = _write_fails;
  _write_fails = false;
  return fails;
}

void AnswerRecorder::data(const ymodem::Bytes& bytes) {
  for (std::uint8_t byte : bytes) {
    _bytes.push_back(byte);
    // Doubling keeps data from reading as an event: FF FF is one FF.
    if (byte == ESCAPE) _bytes.push_back(ESCAPE);
  }
}

void AnswerRecorder::event(LineEvent event) {
  _bytes.push_back(ESCAPE);
  _bytes.push_back(static_cast<std::uint8_t>(event));
}

}  // namespace fuzz
