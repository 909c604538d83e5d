// The program's icon, drawn in code: a portrait silhouette on a warm rounded
// square with a sparkle for the retouch, at 48, 32 and 16 pixels.
#pragma once

#include <QIcon>
#include <QImage>

// The artwork at size x size pixels.
QImage ProgramIconImage(int size);

// The icon with its three sizes.
QIcon ProgramIcon();
