#pragma once
// The service's fixed identity.
namespace pos::app {

// This name is the key for opening, creating and dispatching the service, so changing it leaves an
// already installed service unreachable.
inline constexpr char kServiceName[] = "QueltPOS";
inline constexpr char kServiceDisplayName[] = "QueltPOS Punto de Venta";
inline constexpr char kServiceDescription[] =
    "Servidor local del punto de venta QueltPOS (HTTP en el puerto configurado en setup.json).";
inline constexpr char kServiceLogFile[] = "pos-service.log";

}  // namespace pos::app
