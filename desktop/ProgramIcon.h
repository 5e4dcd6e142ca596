// The program icon (icon resource 128): a fingerprint's ridges, drawn at the
// small and large icon sizes.
#pragma once

#include <QIcon>
#include <QImage>

QIcon ProgramIcon();

// The icon drawn at size x size pixels. Needs no application object, so the
// build can write the icon files of the desktop entry from the same drawing.
QImage ProgramIconImage(int size);
