#pragma once
// Reading a promotion from the form that the express card and the builder send. Every field of
// the record except the id, the use count and the times is overwritten; the handlers do not
// check the fields against each other (the pricing engine reads what is stored).
#include <string>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "domain/catalog.h"
#include "domain/promotions.h"
#include "server/http.h"

namespace pos::handler::admin_promotions {

// Overwrites the form's fields of `p`; an empty date clears that bound. An amount that does not
// read as whole pesos (screen::ParsePriceField), or another figure that does not read as its
// kind (screen::fields: the value a percentage or, for the types priced in money, hundredths;
// blank is 0), refuses the form; that field keeps its value.
Status ReadPromotionForm(const server::Request& r, domain::Promotion& p);

// The form's validity dates: empty or a day that exists, else the refusal naming the bound.
Status CheckPromotionFormDates(const server::Request& r);

// A new promotion without dates is valid from `now` until the same moment a calendar year
// later.
void ApplyNewPromotionValidity(domain::Promotion& p, const Time& now);

}  // namespace pos::handler::admin_promotions
