/*
 * Reads a file as raw bytes and hands it to the port as the embedded configuration, provided it
 * fits. play_config_step loads the file and passes it to embed_config, which asks
 * embedded_config_problem for a reason to refuse. Any refusal is recorded as a failed step before
 * the port is touched.
 */
#include "sim/scenario/config_steps.h"

#include <fstream>
#include <iterator>

#include "framework-rt/src/host/link.h"

namespace sim {

namespace {

constexpr std::size_t kEmbeddedLimit = korvex::kEmbeddedConfigSize - 1;  // the NUL takes the last byte

void fail(const ScenarioStep& step, const std::string& why, PlayResult& result) {
  result.ok = false;
  result.failures.push_back("line " + std::to_string(step.line) + ": " + step.command + ": " + why);
}

}  // namespace

bool is_config_step(const std::string& command) { return command == "embedded_file"; }

std::string check_config_step(const ScenarioStep& step) {
  if (step.args.size() != 1) return "wrong arguments for `" + step.command + "`";
  return {};
}

// Length is tested first, so a text that is both too long and holds a NUL is reported as too long.
std::string embedded_config_problem(const std::string& text) {
  if (text.size() > kEmbeddedLimit)
    return std::to_string(text.size()) + " bytes, more than the embedded configuration holds (" +
           std::to_string(kEmbeddedLimit) + ")";
  const std::size_t nul = text.find('\0');
  if (nul != std::string::npos) return "a NUL byte at offset " + std::to_string(nul) + " would end it there";
  return {};
}

void embed_config(const ScenarioStep& step, const std::string& text, ModPort& port, PlayResult& result) {
  const std::string problem = embedded_config_problem(text);
  if (!problem.empty()) return fail(step, problem, result);
  port.set_embedded_config(text);
}

void play_config_step(const ScenarioStep& step, ModPort& port, const std::string& source_dir, PlayResult& result) {
  std::ifstream in(source_dir + "/" + step.args[0], std::ios::binary);
  if (!in) return fail(step, "cannot read " + step.args[0], result);
  // One byte past the limit is enough to know the file is too long.
  std::string bytes;
  bytes.resize(kEmbeddedLimit + 1);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than the buffer sets eofbit and failbit, which is normal here; only badbit
  // means a real read error. gcount then gives the true length.
  if (in.bad()) return fail(step, "cannot read " + step.args[0], result);
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (bytes.size() > kEmbeddedLimit) {
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::size_t>(in.tellg());
    // Only the size matters for the message, so a string of spaces with the file's full length
    // stands for its content: a 5000-byte file is reported as 5000 bytes, not as the 4096 that
    // were read.
    return fail(step, embedded_config_problem(std::string(size, ' ')), result);
  }
  embed_config(step, bytes, port, result);
}

}  // namespace sim
