#pragma once

// The Advanced Settings dialog's fields: the engine tuning values by their
// labels, and the rule for a typed text. A value is applied only when the
// whole text is a decimal number inside the parameter's range; anything else
// leaves the engine's value as it was and the field is marked.

#include "engine/listening/listening_parameters.h"

#include <optional>
#include <string>
#include <vector>

namespace sonavirex::app {

struct AdvancedField {
    const char* label; // "P_GSS_MU:" ...
    engine::ListeningParameter parameter;
};

const std::vector<AdvancedField>& advancedFields();

// The value of text when it parses fully (C locale, surrounding blanks
// allowed) and lies in range; nullopt otherwise.
std::optional<double> parseAdvancedValue(const std::string& text, engine::ParameterRange range);

// The field's starting text: "%.3f".
std::string advancedFieldText(double value);

} // namespace sonavirex::app
