#pragma once
// Every record and enumeration of the domain.
#include "domain/base_bars.h"
#include "domain/catalog.h"
#include "domain/enums.h"
#include "domain/inventory.h"
#include "domain/outbox.h"
#include "domain/payments.h"
#include "domain/people.h"
#include "domain/promotions.h"
#include "domain/roles.h"
#include "domain/sales.h"
#include "domain/shifts.h"
#include "domain/stock.h"
