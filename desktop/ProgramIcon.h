// The program icon (icon resource 128): a fingerprint's ridges, drawn at the
// small and large icon sizes.
#pragma once

#include <QIcon>

QIcon ProgramIcon();
