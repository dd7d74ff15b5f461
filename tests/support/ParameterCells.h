#pragma once

#include "SettingsMemory.h"

#include <QtGlobal>
#include <optional>

// Where the processor keeps the value that one parameter change sets: the page,
// the unpacked offset of its (low) byte and the shape it is read back in. Taken
// from the read-back's reply tables, joined with the parameter codes of the change
// frames; where the device keeps a value elsewhere than a reply reads it, the
// device's place is given (see ParameterCells.cpp).
struct ParameterCell
{
    int page;
    int offset;
    SettingsMemory::Shape shape;

    friend bool operator==(const ParameterCell &, const ParameterCell &) = default;
};

// The cell of `parameter` on channel byte `channel`, or none for a parameter that
// the channel does not have.
std::optional<ParameterCell> ParameterCellOf(quint8 channel, quint8 parameter);

// Stores one change as the processor does; a parameter without a cell changes nothing.
void ApplyChange(SettingsMemory &memory, quint8 channel, quint8 parameter, quint16 value);
