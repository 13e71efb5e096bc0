#pragma once

#include <vector>

#include "config/config.h"
#include "suggest/evidence.h"
#include "suggest/helper_search.h"
#include "suggest/literal_settings.h"
#include "suggest/module_index.h"

// What suggest-config proposes to configure, before it is checked by linting again.
namespace quorvel::suggest {

struct Proposal {
  HelperSearch helpers;
  FixtureSettings fixtures;
  LiteralSettings literals;
};

// What the evidence of `files` calls for under `config`. The helper search runs again with
// the helpers it found until it finds no more, and callees are read with those helpers, so
// that the block, once applied, proposes nothing new.
Proposal propose(const std::vector<FileEvidence>& files, const Config& config,
                 const ModuleIndex& index);

// `config` with what `proposal` suggests applied, as the pasted block configures it.
Config configured_with(const Config& config, const Proposal& proposal);

}  // namespace quorvel::suggest
