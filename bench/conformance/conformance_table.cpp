// Prints the conformance table on the simulated line: for each family of
// receivers its clean run, and for each disturbance how the batch ended,
// what it cost over the clean run and what the family's own timers allow.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "tests/support/profiles/conformance.h"

namespace {

using namespace receiver_profiles;

double seconds(SimulatedLink::Time t) { return std::chrono::duration<double>(t).count(); }

std::string ending(const RowResult& row) {
  if (row.sent) return row.identical ? "sent" : "SENT, FILES DIFFER";
  return "failed: " + (row.failure ? row.failure->reason : std::string("?"));
}

}  // namespace

int main() {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "conformance-table";
  std::filesystem::create_directories(dir);
  std::vector<ymodem::FileToSend> batch;
  std::map<std::string, std::string> contents;
  std::mt19937 random(7);
  for (const auto& [name, size] : {std::pair<std::string, std::size_t>{"a.bin", 5000}, {"b.sfb", 3000}}) {
    std::string content(size, '\0');
    for (char& c : content) c = static_cast<char>(random());
    std::ofstream(dir / name, std::ios::binary) << content;
    contents[name] = content;
    batch.push_back({dir / name, std::nullopt});
  }
  std::printf("%-8s %-19s %8s %8s %8s  %s\n", "family", "case", "time s", "cost s", "allowed", "ending");
  for (const ReceiverProfile& profile : families()) {
    const RowResult clean = run_row(profile, Case::clean, batch, contents);
    for (const CaseInfo& c : cases()) {
      const RowResult row = c.value == Case::clean ? clean : run_row(profile, c.value, batch, contents);
      std::printf("%-8s %-19s %8.2f %8.2f %8.2f  %s\n", profile.name.c_str(), c.name, seconds(row.elapsed),
                  seconds(row.elapsed - clean.elapsed), seconds(allowed_cost(profile, c.value)), ending(row).c_str());
    }
  }
  std::filesystem::remove_all(dir);
}
