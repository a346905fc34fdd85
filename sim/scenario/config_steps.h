// Scenario steps for the configuration the loader embeds in the link table:
//
//   embedded_file NAME     the embedded configuration, byte for byte from the file NAME (relative
//                          to the scenario's folder): CR, a missing final line feed and every other
//                          byte as the file has them
//
// The link table holds at most 4095 bytes of it (4096 with the terminating NUL), and a NUL byte
// would end it early: a text longer than that or holding a NUL fails the step with the reason,
// for `embedded <<END` too, and nothing is embedded.
#pragma once

#include <string>

#include "sim/scenario/scenario.h"

namespace sim {

bool is_config_step(const std::string& command);
// Empty when the step's arguments fit its command, else what is wrong.
std::string check_config_step(const ScenarioStep& step);
void play_config_step(const ScenarioStep& step, ModPort& port, const std::string& source_dir, PlayResult& result);

// Empty when `text` fits the link table's embedded configuration, else why not.
std::string embedded_config_problem(const std::string& text);
// Embeds `text` when it fits; otherwise the step fails with the reason.
void embed_config(const ScenarioStep& step, const std::string& text, ModPort& port, PlayResult& result);

}  // namespace sim
