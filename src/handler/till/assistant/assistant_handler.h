#pragma once
// The preparation assistant of the selling screen: the step-by-step dialog in which the cashier
// builds a composite cart line (an ice cream from its bases and extras). It floats in the page's
// modal; every answer also replaces the cart panel out of band so the panel follows each choice.
// The assistant keeps no state: the screen index travels in each request and the line being
// built lives in the till's cart.
//
// Construction: AssistantHandler(deps, pos) with the services it uses and the selling screen's
// handler, whose helpers (open-shift check, cart panel, product area, bar pricing) it shares and
// whose doors for products (scan, add, add by factor) it opens for the products an assistant
// makes, until it is destroyed; then RegisterRoutes(mux). Every route answers POST only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "config/assistants.h"
#include "config/tema.h"
#include "domain/catalog.h"
#include "handler/till/pos/pos_handler.h"
#include "server/http.h"
#include "server/router.h"
#include "service/cart/cart.h"
#include "service/cart/cart_service.h"
#include "service/cart/preparations.h"
#include "service/catalog/catalog_service.h"

namespace pos::handler {

struct AssistantHandlerDeps {
  std::shared_ptr<service::CatalogService> catalog;
  std::shared_ptr<service::CartService> cart;
  config::TemaConfig tema;
  // Optional: without it no product opens an assistant.
  std::shared_ptr<config::AssistantsStore> assistants;
  // Optional: without it no step prices by the line's size.
  std::shared_ptr<domain::IceCreamSurchargeRepository> ice_surcharge;
  // Which product an assistant makes: the checkout's own look-up. Optional: without it the
  // handler makes one over `assistants` and the catalogue.
  std::shared_ptr<const service::Preparations> preparations;
};

class AssistantHandler {
 public:
  AssistantHandler(AssistantHandlerDeps deps, std::shared_ptr<POSHandler> pos);
  ~AssistantHandler();
  AssistantHandler(const AssistantHandler&) = delete;
  AssistantHandler& operator=(const AssistantHandler&) = delete;

  // /pos/compose/start, /pos/assistant/{start,select,next,back,confirm,cancel,resume},
  // /pos/cart/remove-addon.
  Status RegisterRoutes(server::Router& mux);

  void ComposeStart(const server::Request& r, server::Response& w);
  void AssistantStart(const server::Request& r, server::Response& w);
  void AssistantSelect(const server::Request& r, server::Response& w);
  void AssistantNext(const server::Request& r, server::Response& w);
  void AssistantBack(const server::Request& r, server::Response& w);
  void AssistantConfirm(const server::Request& r, server::Response& w);
  void AssistantCancel(const server::Request& r, server::Response& w);
  // The screen the line being built last showed, for a selling screen opened again; the
  // closing answer when no line is being built.
  void AssistantResume(const server::Request& r, server::Response& w);
  void CartRemoveAddon(const server::Request& r, server::Response& w);

  // The definition that opens for the product: listed by id, then matched by category, then
  // the generated one of a composite product; nullopt when none.
  std::optional<config::AssistantDefinition> FindAssistant(const domain::Product& product);
  // The door of the selling screen for a product an assistant makes: opens its first screen
  // (or brings back the preparation under way) and answers. False, with nothing written, for a
  // product no assistant makes.
  bool OpenPreparation(const server::Request& r, server::Response& w,
                       const domain::Product& product);

  struct StepProducts {
    std::vector<domain::Product> products;
    std::optional<Error> error;
  };
  // The products a step offers, from its source.
  StepProducts ResolveStepProducts(const config::AssistantStep& step);

 private:
  struct Action {
    config::AssistantDefinition def;
    int64_t step = 0;
  };
  // The definition and index an action names; nullopt when the answer is already written (the
  // line being built was dropped and the assistant closed).
  std::optional<Action> ResolveAction(const server::Request& r, server::Response& w);
  // The configured definition of that id, enabled or not; for a generated id ("auto:...") the
  // one rebuilt from the product of the line being built.
  std::optional<config::AssistantDefinition> FindDefinition(const std::string& id);
  // Drops the line being built (its definition is gone) and closes the assistant.
  void DropAndClose(server::Response& w);
  void Start(const server::Request& r, server::Response& w, bool add_when_plain);
  // Starts the line of `def` for the product and shows its first screen, or shows the
  // preparation under way when another one holds the cart.
  void StartPreparation(const server::Request& r, server::Response& w,
                        const domain::Product& product, const config::AssistantDefinition& def);
  void RenderScreen(server::Response& w, const config::AssistantDefinition& def, int64_t index,
                    const std::string& message);
  // The screen the line being built in `cart` last showed, with `message` (may be empty).
  void ResumeWith(server::Response& w, const service::Cart& cart, const std::string& message);
  void RenderClose(server::Response& w, const service::Cart& cart);

  struct SizePrice {
    money::Amount price;
    std::string detail;
    bool found = false;
  };
  // The surcharge table's price of the product for the size of the line being built.
  SizePrice AssistantSizePrice(const domain::Product& product, const service::Cart& cart);
  Result<std::vector<domain::Product>> ProductsFromFirstCategory(
      const std::vector<std::string>& match);

  AssistantHandlerDeps deps_;
  std::shared_ptr<POSHandler> pos_;
};

}  // namespace pos::handler
