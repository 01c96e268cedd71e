// Another name of RunParameters (runs/run_parameters.h).
#pragma once

#include "runs/run_parameters.h"

namespace corvane {

using RunSettings = RunParameters;

}  // namespace corvane
