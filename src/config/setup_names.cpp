#include "config/setup_names.h"

#include <string>

#include "base/names.h"
#include "domain/record_texts.h"

namespace pos::config {

namespace {

// One key of the file: its normal form in place, or the refusal naming the key.
Status Normal(std::string& value, std::string_view key, bool id) {
  // A name of blanks is no name, as an empty one: the id is shown instead.
  if (!id) {
    auto checked = text::CheckName(value, domain::kMaxNameLength);
    if (!checked && checked.error() == text::NameFault::kBlank) value.clear();
  }
  if (value.empty() && !id) return Ok();
  auto normal = id ? domain::NormalRecordName(value, "el identificador", domain::kMaxIdLength)
                   : domain::NormalRecordName(value, "el nombre");
  if (!normal) return Fail(Error(std::string(key) + ": " + normal.error().Message()));
  value = *std::move(normal);
  return Ok();
}

}  // namespace

Status CheckSetupNames(Config& cfg) {
  CompanyConfig& co = cfg.company;
  const struct {
    std::string& value;
    std::string_view key;
    bool id;
  } keys[] = {
      {co.id, "company.id", true},
      {co.name, "company.name", false},
      {co.local_code, "company.local_code", true},
      {co.branch_id, "company.branch_id", true},
      {co.branch_name, "company.branch_name", false},
      {cfg.terminal.id, "terminal.id", true},
      {cfg.terminal.name, "terminal.name", false},
  };
  for (const auto& k : keys) {
    if (auto st = Normal(k.value, k.key, k.id); !st) return st;
  }
  // The branch section is the company's branch keys, as they now read.
  cfg.branch.id = co.branch_id;
  cfg.branch.name = co.branch_name;
  return Ok();
}

}  // namespace pos::config
