// ggPathLabel: a file path on one line, shortened at the left.
//
// Components are split at "/" and "\" and shown joined by "/"; when the
// whole path does not fit the widget, as many trailing components as fit
// are kept behind ".../". The text grows with the height relative to the
// base height (100 x 20 at construction) and `textScale`. An empty path
// draws nothing; a path of separators only draws "/".
#pragma once

#include <cstdint>

#include "astring.h"
#include "ggwidget.h"

class ggPathLabel : public ggWidget
{
public:
    explicit ggPathLabel(const uint32_t &colour);

    void paint() override;
    // The text paint draws (empty: nothing).
    AString displayText();

    AString path;
    uint32_t colour;
};
