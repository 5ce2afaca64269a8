/*
 * Hands out the application's modules as pointers to function-local statics, built on the first
 * call and the same on later ones, so a caller must not delete them.
 */
#include "modules/app/app_modules.h"

namespace pos::appmodules {

std::vector<module::Module*> AppModules() {
  static AuthModule auth;
  static CatalogModule catalog;
  static CartModule cart;
  static PromotionsModule promotions;
  static ShiftModule shift;
  static AdminModule admin;
  static InventoryCountModule inventory_count;
  static AIModule ai;
  static TBKModule tbk;
  static MPagoModule mpago;
  static MPQRModule mpqr;
  static SalesModule sales;
  // Sales stands after promotions and the terminal modules because its Register needs the
  // promotion engine and looks up the terminal registry they fill.
  return {&auth, &catalog, &cart,  &promotions, &shift, &admin, &inventory_count,
          &ai,   &tbk,     &mpago, &mpqr,       &sales};
}

}  // namespace pos::appmodules
