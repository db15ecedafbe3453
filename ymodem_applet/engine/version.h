// The version of this build, as the top-level CMake project() gives it.
#pragma once

const char* updater_version();
