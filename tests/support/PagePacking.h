#pragma once

#include <QByteArray>
#include <QByteArrayView>

// How the processor packs a settings dump: five head bytes (F0 00 20 32 and its
// id), then the unpacked settings in groups of seven data bytes, each group
// followed by a carrier byte that holds their bit 7s (bit k for data byte k), and
// F7 at the end. A last group that is not full is padded with zeros.
// Written apart from the read-back's reader so the two check each other.
QByteArray PackSettingsPage(quint8 deviceId, QByteArrayView unpacked);

// Unpacked sizes that give one dump of each size class: page 0 covers unpacked
// offsets up to 881, page 1 up to 632.
inline constexpr int UnpackedPage0Size = 882;
inline constexpr int UnpackedPage1Size = 633;
