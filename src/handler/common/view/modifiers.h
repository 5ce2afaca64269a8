#pragma once
// Registers the formatting modifiers (x-money, ...) with the template engine; safe to call more
// than once, and must run before any template is parsed.
namespace pos::view {
void RegisterModifiers();
}
