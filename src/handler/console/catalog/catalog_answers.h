#pragma once
// The answers the catalogue screens share (see catalog_admin.h).
#include <string_view>

#include "base/error.h"
#include "handler/common/screen/forms.h"
#include "server/http.h"

namespace pos::handler::admin_catalog {

// GET (HEAD arrives as GET) and POST pass; anything else is answered 405 (Allow: GET, POST).
bool RequireGetOrPost(const server::Request& r, server::Response& w);
// GET passes; anything else is answered 405 (Allow: GET).
bool RequireGet(const server::Request& r, server::Response& w);
// "Error: " and the reason for a save or delete that failed: 400 when the rules refused what
// was typed (domain::ErrRefused), else 500.
void SaveFailed(server::Response& w, const Error& err);
// 404 naming the record.
void NotFound(server::Response& w, std::string_view text);
// 400 for an edit whose body could not be read or carried none of the record's fields, so that
// it can never blank the stored record.
void EmptyEdit(server::Response& w);

inline constexpr std::string_view kUnreadableForm = screen::kFormUnreadableText;

}  // namespace pos::handler::admin_catalog
