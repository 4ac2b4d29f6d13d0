#pragma once

// The GPU optimisation window's icon, drawn here at every size a desktop
// asks for: a chip with its pins and a dial whose needle points to fast.

#include <QIcon>

namespace sonavirex::ui {

QIcon gpuOptimizationIcon();

} // namespace sonavirex::ui
