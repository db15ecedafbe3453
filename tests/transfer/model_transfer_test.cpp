// Whole passes of the application model with real transfers: a scripted
// enumeration presents a pty as the newly plugged remote, and the scripted
// receiver on its other end checks every byte.
#include <gtest/gtest.h>

#include <QSerialPort>
#include <QThread>
#include <filesystem>
#include <mutex>
#include <thread>

#include "tests/support/model_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/pty_pair.h"
#include "tests/support/receiver_exit.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/test_files.h"
#include "ymodem_applet/appmodel.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace test_support;
using namespace test_support;
using S = AppState;

namespace {

// Steps the application model through its wizard states by hand and judges each outcome from the
// events its callback recorded and, where a receiver runs, from that process's exit status and the
// files it wrote. The fixture gives every test a fresh directory with these two files under
// `firmwarebins` and makes it the current one. A test enters WAIT_PORT before it adds the new port
// to the scripted list, then waits for FOUND_USB before it goes on to WAIT_START and UPDATING. The
// recorder's counts run on across passes, so a second pass on the same model has to ask for higher
// ones.
const std::vector<std::pair<std::string, std::uint64_t>> FIRMWARE{{"stack.bin", 18407}, {"image.sfb", 99032}};

// Runs in a working directory of its own: the build tree's resource base.
class ModelTransfer : public ::testing::Test {
 protected:
  // Members are initialised in declaration order: `work` exists first, then `_before` takes the
  // current directory while it is still the old one.
  ModelTransfer() : _before(fs::current_path()) {
    fs::create_directories(work.path() / "firmwarebins");
    // One seed per file: 7 for stack.bin and 8 for image.sfb.
    std::uint64_t seed = 7;
    for (const auto& [name, size] : FIRMWARE) write_random_file(work.path() / "firmwarebins" / name, size, seed++);
    fs::current_path(work.path());
  }
  // The body runs before the members are destroyed, so the process has left `work` when that
  // directory goes away. The current directory belongs to the whole process: a later test would
  // otherwise start in a removed one, and current_path() in its constructor would throw.
  ~ModelTransfer() override { fs::current_path(_before); }

  // The receiver takes one end of `line` and the model is later given the other, sender_path(), so
  // `line` has to outlive both uses. `options` go after the fixed arguments.
  std::unique_ptr<ChildProcess> start_receiver(const PtyPair& line, const fs::path& out,
                                               const std::vector<std::string>& options = {}) {
    fs::create_directories(out);
    std::vector<std::string> argv{YMODEM_TEST_RECEIVER, "--port", line.receiver_path().string(),
                                  "--out", out.string(), "--time-limit-s", "60"};
    argv.insert(argv.end(), options.begin(), options.end());
    return std::make_unique<ChildProcess>(argv);
  }

  // One successful pass of the wizard, from PUT_DUT_INUP to COMPLETED: the
  // `found`th port found and the `succeeded`th success.
  void pass(AppModel& model, ScriptedPorts& ports, EventRecorder& recorder, const std::string& port,
            std::size_t found, std::size_t succeeded) {
    model.change_state(S::PUT_DUT_INUP);
    model.change_state(S::WAIT_PORT);
    // The list changes only once the model is in WAIT_PORT. /dev/ttyS0 is in the starting list as
    // well, so `port` is the only name that can count as new.
    ports.replace_from_now({"/dev/ttyS0", port});
    ASSERT_TRUE(recorder.wait_for(ProgressEvents::FOUND_USB, found));
    model.change_state(S::WAIT_START);
    model.change_state(S::UPDATING);
    // A failed ASSERT leaves only this helper; the calling test carries on with its own checks.
    ASSERT_TRUE(recorder.wait_for(ProgressEvents::SUCCESS, succeeded)) << recorder.texts().back();
    model.change_state(S::COMPLETED);
  }

  void expect_received(const fs::path& out) {
    // compare_files gives an empty text for equal files, so a failure prints the difference it
    // found. Only the names in FIRMWARE are looked up; further files in `out` would go unnoticed.
    for (const auto& [name, size] : FIRMWARE) EXPECT_EQ(compare_files(work.path() / "firmwarebins" / name, out / name), "");
  }

  TemporaryDirectory work{"model-transfer"};

 private:
  fs::path _before;
};

// How many of this process's descriptors are open on `device`.
int descriptors_on(const fs::path& device) {
  // Each entry in /proc/self/fd is a link to what the descriptor has open, compared here by path,
  // so `device` must be in canonical form. A descriptor that closes during the walk makes
  // read_symlink return an empty path, which matches no device.
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (fs::read_symlink(entry.path(), error) == device) ++count;
  }
  return count;
}

TEST_F(ModelTransfer, TwoRemotesInARowEachReceiveTheFirmware) {
  LogCapture logs;
  ScriptedPorts ports({{"/dev/ttyS0"}});
  EventRecorder recorder;
  // std::ref lets the model enumerate the test's own `ports`, so later replacements reach it.
  // `ports` and `recorder` are declared before the model and so outlive it and its workers.
  AppModel model(recorder.callback(), {std::ref(ports), 100ms});
  model.change_state(S::WARNING);

  PtyPair first_line;
  auto first = start_receiver(first_line, work.path() / "first");
  const fs::path first_device = fs::canonical(first_line.sender_path());
  pass(model, ports, recorder, first_line.sender_path().string(), 1, 1);
  // SUCCESS is only the sender's view. The files are compared after the receiver process has
  // ended, when it can write nothing more.
  EXPECT_EQ(first->wait_for(10s), receiver_exit::batch_complete);
  expect_received(work.path() / "first");
  EXPECT_EQ(descriptors_on(first_device), 1) << "the port stays open after its batch";

  std::vector<std::string> kinds;
  for (const Event& e : recorder.events()) {
    kinds.push_back(std::string(name(e.event)));
    EXPECT_NE(e.thread, std::this_thread::get_id()) << "events come from the workers";
  }
  // An ASSERT, because the lines below index into `kinds` and would read past the end of a shorter
  // list.
  ASSERT_GE(kinds.size(), 6u);
  EXPECT_EQ(kinds.front(), "FOUND_USB");
  EXPECT_EQ(kinds[1], "UPDATE_STATE");
  EXPECT_EQ(kinds.back(), "SUCCESS");
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "UPDATE_STATE"), 2);
  EXPECT_GT(std::count(kinds.begin(), kinds.end(), "UPDATE_PP"), 10);

  // "Update next remote": a new port; the first transfer's port is released
  // before the second is opened.
  PtyPair second_line;
  auto second = start_receiver(second_line, work.path() / "second");
  const fs::path second_device = fs::canonical(second_line.sender_path());
  pass(model, ports, recorder, second_line.sender_path().string(), 2, 2);
  EXPECT_EQ(second->wait_for(10s), receiver_exit::batch_complete);
  expect_received(work.path() / "second");
  EXPECT_EQ(recorder.texts().back(), "SUCCESS Finished Update");
  // Should both lines carry the same device name, a count of 0 here and of 1 below would
  // contradict each other.
  if (second_device != first_device) {
    EXPECT_EQ(descriptors_on(first_device), 0);
  }
  EXPECT_EQ(descriptors_on(second_device), 1);
  model.destroy();
  EXPECT_TRUE(logs.contains("INFO:Model:Starting update"));
}

// A port is opened on its transfer's worker and stays open after it: the
// next transfer's worker closes it, and the model's end closes the last one.
// Each time the port must belong to the closing thread, or Qt's notifiers of
// the port are torn down from a thread that does not own them.
TEST_F(ModelTransfer, EveryPortIsClosedByTheThreadItBelongsTo) {
  struct Closing {
    std::thread::id thread;
    bool port_belongs_to_it;
  };
  std::mutex mutex;
  std::vector<std::thread::id> opened_on;
  std::vector<Closing> closings;
  ScriptedPorts ports({{"/dev/ttyS0"}});
  EventRecorder recorder;
  AppModelSeams seams{std::ref(ports), 100ms};
  seams.port_opened = [&](QSerialPort& port) {
    std::lock_guard lock(mutex);
    opened_on.push_back(std::this_thread::get_id());
    // Connected without a context object, the lambda runs directly on whichever thread emits
    // aboutToClose, so the id it records is the closing thread's. It outlives this call: `watched`
    // is a copied pointer, and the mutex and vectors live outside the model's block, valid even
    // for the last close.
    QObject::connect(&port, &QIODevice::aboutToClose, [&, watched = &port] {
      std::lock_guard closing_lock(mutex);
      closings.push_back({std::this_thread::get_id(), watched->thread() == QThread::currentThread()});
    });
  };
  {
    AppModel model(recorder.callback(), seams);
    PtyPair first_line;
    auto first = start_receiver(first_line, work.path() / "first");
    pass(model, ports, recorder, first_line.sender_path().string(), 1, 1);
    EXPECT_EQ(first->wait_for(10s), receiver_exit::batch_complete);
    PtyPair second_line;
    auto second = start_receiver(second_line, work.path() / "second");
    pass(model, ports, recorder, second_line.sender_path().string(), 2, 2);
    EXPECT_EQ(second->wait_for(10s), receiver_exit::batch_complete);
    model.destroy();
    // Declared after the model, the lock is released before the model is destroyed. That matters
    // because the model's destructor closes the last port, and the handler then takes this same
    // mutex on this same thread.
    std::lock_guard lock(mutex);
    ASSERT_EQ(opened_on.size(), 2u);
    ASSERT_EQ(closings.size(), 1u) << "the last port stays open until the model ends";
    EXPECT_EQ(closings[0].thread, opened_on[1]) << "the next transfer's worker closes the first port";
    EXPECT_TRUE(closings[0].port_belongs_to_it);
  }
  ASSERT_EQ(closings.size(), 2u);
  // The model was destroyed at the end of the block above, on the test's thread, so that thread is
  // the one expected to close the second port.
  EXPECT_EQ(closings[1].thread, std::this_thread::get_id());
  EXPECT_TRUE(closings[1].port_belongs_to_it);
}

TEST_F(ModelTransfer, RemoteUnpluggedMidTransferFailsAndTheNextRemoteSucceeds) {
  ScriptedPorts ports({{"/dev/ttyS0"}});
  EventRecorder recorder;
  AppModel model(recorder.callback(), {std::ref(ports), 10ms});

  PtyPair unplugged_line;
  auto unplugged = start_receiver(unplugged_line, work.path() / "unplugged", {"--vanish-at-block", "20"});
  model.change_state(S::PUT_DUT_INUP);
  model.change_state(S::WAIT_PORT);
  ports.replace_from_now({"/dev/ttyS0", unplugged_line.sender_path().string()});
  ASSERT_TRUE(recorder.wait_for(ProgressEvents::FOUND_USB));
  model.change_state(S::WAIT_START);
  model.change_state(S::UPDATING);
  ASSERT_TRUE(recorder.wait_for(ProgressEvents::ABORTED, 1, 30s));
  model.change_state(S::FAILED);  // waits for the worker, which ends by itself
  const std::string aborted = recorder.texts().back();
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // rest of the message open.
  EXPECT_EQ(aborted.rfind("ABORTED The serial port failed: ", 0), 0u) << aborted;
  EXPECT_EQ(recorder.last_failure().value().kind, FailureKind::connection_lost);

  PtyPair line;
  auto receiver = start_receiver(line, work.path() / "next");
  // The second port found but the first success: the failed pass had already recorded one
  // FOUND_USB.
  pass(model, ports, recorder, line.sender_path().string(), 2, 1);
  EXPECT_EQ(receiver->wait_for(10s), receiver_exit::batch_complete);
  expect_received(work.path() / "next");
  EXPECT_EQ(recorder.texts().back(), "SUCCESS Finished Update");
  model.destroy();
}

TEST_F(ModelTransfer, UnopenablePortAbortsAndFailedWaitsOnlyWhileTheWorkerLives) {
  ScriptedPorts ports({{"/dev/ttyS0"}});
  EventRecorder recorder;
  AppModel model(recorder.callback(), {std::ref(ports), 100ms});
  model.change_state(S::PUT_DUT_INUP);
  model.change_state(S::WAIT_PORT);
  ports.replace_from_now({"/dev/ttyS0", "/nonexistent/ttyACM5"});
  ASSERT_TRUE(recorder.wait_for(ProgressEvents::FOUND_USB));
  model.change_state(S::WAIT_START);
  model.change_state(S::UPDATING);
  ASSERT_TRUE(recorder.wait_for(ProgressEvents::ABORTED));
  model.change_state(S::FAILED);
  // The whole list is compared, so an UPDATE_STATE or a second ABORTED would fail the test too.
  EXPECT_EQ(recorder.texts(), (std::vector<std::string>{"FOUND_USB /nonexistent/ttyACM5", "ABORTED Could not open port!"}));
  const std::optional<PortOpenFailure> failure = recorder.last_failure().value().open_failure;
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->port, "/nonexistent/ttyACM5");
  EXPECT_EQ(failure->cause, PortOpenCause::not_found);
}

TEST_F(ModelTransfer, WorkingFolderRemovedDuringTheDelayAbortsAndTheNextPassSucceeds) {
  ScriptedPorts ports({{"/dev/ttyS0"}});
  EventRecorder recorder;
  // The 300 ms delay leaves time for the folder to be removed after UPDATING is entered but before
  // the worker looks for the firmware.
  AppModel model(recorder.callback(), {std::ref(ports), 300ms});
  PtyPair line;
  auto receiver = start_receiver(line, work.path() / "next");
  model.change_state(S::PUT_DUT_INUP);
  model.change_state(S::WAIT_PORT);
  ports.replace_from_now({"/dev/ttyS0", line.sender_path().string()});
  ASSERT_TRUE(recorder.wait_for(ProgressEvents::FOUND_USB));
  model.change_state(S::WAIT_START);
  {
    // The resource base directory is the working directory, which goes away.
    TemporaryDirectory doomed{"doomed-cwd"};
    fs::current_path(doomed.path());
    model.change_state(S::UPDATING);
  }
  ASSERT_TRUE(recorder.wait_for(ProgressEvents::ABORTED));
  model.change_state(S::FAILED);
  EXPECT_EQ(recorder.texts().back().rfind("ABORTED An unexpected error ended the transfer: ", 0), 0u)
      << recorder.texts().back();
  EXPECT_EQ(recorder.last_failure().value().kind, FailureKind::unexpected_error);

  fs::current_path(work.path());
  // The port is the same as before and FOUND_USB is already recorded once, so a count of 1 is met
  // at once; the success is the first. The receiver started at the top is still waiting and serves
  // this pass.
  pass(model, ports, recorder, line.sender_path().string(), 1, 1);
  EXPECT_EQ(receiver->wait_for(10s), receiver_exit::batch_complete);
  expect_received(work.path() / "next");
  model.destroy();
}

TEST_F(ModelTransfer, EmptyFirmwareDirectoryAbortsInsteadOfWaitingForEver) {
  fs::remove_all(work.path() / "firmwarebins");
  fs::create_directories(work.path() / "firmwarebins");
  PtyPair line;
  ScriptedPorts ports({PortList{}});
  EventRecorder recorder;
  AppModel model(recorder.callback(), {std::ref(ports), 10ms});
  model.change_state(S::PUT_DUT_INUP);
  model.change_state(S::WAIT_PORT);
  ports.replace_from_now({line.sender_path().string()});
  ASSERT_TRUE(recorder.wait_for(ProgressEvents::FOUND_USB));
  model.change_state(S::WAIT_START);
  model.change_state(S::UPDATING);
  // No wait for ABORTED comes first: destroy() itself has to let the worker finish, and the event
  // must be recorded by the time it returns.
  model.destroy();
  EXPECT_EQ(recorder.texts().back(), "ABORTED No valid files found!");
  EXPECT_EQ(recorder.last_failure().value().kind, FailureKind::no_files);
}

// The window's close may stop a transfer: in its delay or mid-batch, the
// remote is sent the cancel bytes within a moment and the end is the
// interrupted failure; the wait for the worker then returns at once.
struct StopRow {
  // Also becomes the test's name suffix, so it may hold only letters, digits and underscores.
  const char* name;
  std::chrono::milliseconds delay;
  std::vector<std::string> receiver_options;  // paced, so that the batch is mid-way at the stop
  bool after_first_bytes;
};
void PrintTo(const StopRow& row, std::ostream* out) { *out << row.name; }

class ModelTransferStop : public ModelTransfer, public ::testing::WithParamInterface<StopRow> {};

TEST_P(ModelTransferStop, RemoteIsCancelledPromptlyAndTheEndIsInterrupted) {
  const StopRow& row = GetParam();
  ScriptedPorts ports({{"/dev/ttyS0"}});
  EventRecorder recorder;
  AppModel model(recorder.callback(), {std::ref(ports), row.delay});
  PtyPair line;
  auto receiver = start_receiver(line, work.path() / "stopped", row.receiver_options);
  model.change_state(S::PUT_DUT_INUP);
  model.change_state(S::WAIT_PORT);
  ports.replace_from_now({"/dev/ttyS0", line.sender_path().string()});
  ASSERT_TRUE(recorder.wait_for(ProgressEvents::FOUND_USB));
  model.change_state(S::WAIT_START);
  model.change_state(S::UPDATING);
  if (row.after_first_bytes) {
    ASSERT_TRUE(recorder.wait_for(ProgressEvents::UPDATE_PP));
  }
  // The 3 s limit below covers the stop, the ABORTED event and destroy() together. In the row with
  // a 20 s delay it can be met only if the delay is cut short.
  const auto stopped_at = std::chrono::steady_clock::now();
  model.stop_transfer();
  ASSERT_TRUE(recorder.wait_for(ProgressEvents::ABORTED, 1, 5s)) << recorder.texts().back();
  model.destroy();
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 3s);
  EXPECT_FALSE(model.transfer_running());
  EXPECT_EQ(recorder.last_failure().value().kind, FailureKind::interrupted);
  EXPECT_EQ(receiver->wait_for(10s), receiver_exit::sender_cancelled);
  EXPECT_EQ(recorder.events().back().event, ProgressEvents::ABORTED) << "nothing follows the end";
}

// In the first row the stop falls within the 20 s delay, before any data. In the second, 9600 baud
// at ten bits a byte carries 960 bytes a second, so the 117,439 bytes of firmware would need about
// two minutes and the batch is surely unfinished at the first UPDATE_PP.
INSTANTIATE_TEST_SUITE_P(Rows, ModelTransferStop,
                         ::testing::Values(StopRow{"in_the_delay", 20s, {}, false},
                                           StopRow{"mid_batch", 10ms, {"--line-baud", "9600"}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
