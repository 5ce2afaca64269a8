/*
 * Copies one field's name, label and rule into a flat JSON object, with `Most` left in whole
 * units, not scaled by `Decimals`.
 */
#include "handler/common/screen/figure_model.h"

#include <string>

namespace pos::screen {

json::Value FigureModel(const FigureField& field) {
  json::Value m = json::Value::object();
  m["Name"] = std::string(field.name);
  m["Label"] = std::string(field.label);
  m["Kind"] = std::string(FigureKindName(field.rule.kind));
  m["Most"] = field.rule.most;
  m["Minus"] = field.rule.minus;
  m["Decimals"] = field.rule.decimals;
  return m;
}

}  // namespace pos::screen
