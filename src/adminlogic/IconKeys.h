#pragma once

#include <QString>

// The keys of the program's shared image list: 135 images in a fixed order,
// each named by one or more keys. Every form and toolbar takes its images
// through these keys (IconManager turns an index into an image).
namespace IconKeys {

constexpr int kImageCount = 135;

// The image (1..135) that a key names, matched without regard to case; 0 (no
// image) for an unknown key.
int ImageIndex(const QString &key);

// Every key of an image (upper case, in table order); empty outside 1..135.
QStringList KeysOf(int index);

} // namespace IconKeys
