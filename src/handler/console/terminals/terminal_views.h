#pragma once
// What the card-terminal sections of the console show alike.
#include <string>
#include <string_view>

#include "handler/common/view/view.h"

namespace pos::handler::admin {

// A peer's JSON answer indented by two blanks per level; the text unchanged when it is not JSON.
std::string IndentedJSON(std::string_view json_text);
// The active payment methods by code: "Code", "Label", "TerminalLabel".
view::Model PaymentMethodRows();

}  // namespace pos::handler::admin
