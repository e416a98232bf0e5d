// SPDX-License-Identifier: MIT
#pragma once

namespace ondrel {

/// The colours in which the views draw symbols.
enum class SymbolTint {
    Primary, ///< the palette's text colour
    Secondary, ///< the text colour, dimmed
    Gray,
    Accent, ///< the palette's highlight colour
    Red,
    Green,
    Blue,
};

} // namespace ondrel
