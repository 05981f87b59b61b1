/*
 * Holds one process-wide set of replacement functions and resolves it against the system's own at
 * each query.
 */
#include "core/crash/error_box.h"

#include "platform/sdl.h"

namespace hv::crash {
namespace {

ErrorBoxServices g_replaced;

}  // namespace

void SetErrorBoxServicesForTesting(const ErrorBoxServices& services) { g_replaced = services; }

ErrorBoxServices CurrentErrorBoxServices() {
  // Only this copy is filled in; g_replaced keeps its nulls, so passing a default-constructed
  // ErrorBoxServices to the setter restores the system functions.
  ErrorBoxServices services = g_replaced;
  if (services.showBox == nullptr) services.showBox = sdl::ShowSimpleMessageBox;
  if (services.headroom == nullptr) services.headroom = QueryMemoryHeadroom;
  if (services.videoDriver == nullptr) services.videoDriver = sdl::CurrentVideoDriver;
  return services;
}

}  // namespace hv::crash
