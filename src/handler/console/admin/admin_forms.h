#pragma once
// How the console's action screens read their forms: size profiles,
// e-mail lists, identifier sets, promotion dates and modes, the scale-barcode check, the
// product images on offer, and the redirect back to a section with its message.
#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "config/config.h"
#include "domain/money/amount.h"
#include "server/http.h"

namespace pos::handler::admin {

// One of "simple", "mediano", "doble", "triple", "togo_small", "togo_big" (trimmed, lower
// case), else "".
std::string ParseSizeProfile(std::string_view text);
// Addresses separated by line breaks, ",", ";" or tabs (not blanks); trimmed, empty pieces and
// exact repeats dropped, first occurrence order kept. No address check.
std::vector<std::string> ParseEmailList(std::string_view text);
// The non-empty trimmed pieces between commas.
std::set<std::string> ParseCSVSet(std::string_view text);
// "YYYY-MM-DD" in the local zone: the first second of that local day, or its last (23:59:59)
// with `end_of_day`, on days of 23 and 25 hours too; the zero time for an empty or unreadable
// text.
Time ParsePromoDate(std::string_view text, bool end_of_day);
// Ok for an empty text or one that ParsePromoDate reads as a day within the promotion years
// (checkout::CheckPromotionDate); otherwise the refusal that names the bound ("la fecha de fin
// «2026-02-30» no existe"), so that a typo is never stored as no bound.
Status CheckPromoDate(std::string_view text, bool end_of_day);
// "manual" or "" (automatic).
std::string ParsePromoApplyMode(std::string_view text);
// "cart", "items" or "" (by promotion type).
std::string ParsePromoAppliesTo(std::string_view text);

// The scale-barcode settings as the settings form must leave them; the first failure's text.
Status ValidateAdminConfig(const config::ScaleConfig& scale);

// The images of `static_dir` (the working folder's web/static) offered to products:
// "/static/<name>" for the files ending in .png, .jpg, .jpeg, .webp or .gif (any case), in
// byte order; empty when the folder cannot be read.
std::vector<std::string> StaticImageOptions(std::string_view static_dir = "web/static");

// "/admin?section=<section>&msg=<message>" with both query-escaped (no msg when empty).
std::string SectionTarget(std::string_view section, std::string_view message = {});
// 303 to that target.
void RedirectToSection(const server::Request& r, server::Response& w, std::string_view section,
                       std::string_view message = {});
// "Error: " followed by the text, as the console shows failures.
std::string ErrorMessage(std::string_view text);
// An edit whose form is unreadable or lacks any of its record's main fields changes nothing:
// answers 400 "Error: el formulario llegó vacío o ilegible" and returns true then.
bool RefuseEmptyEdit(const server::Request& r, server::Response& w,
                     std::initializer_list<std::string_view> main_fields);

}  // namespace pos::handler::admin
