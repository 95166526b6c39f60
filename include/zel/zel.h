// Everything a host needs.
#pragma once

#include "zel/abi.h"
#include "zel/agents.h"
#include "zel/host.h"
#include "zel/ids.h"
#include "zel/module.h"
#include "zel/pack_ids.h"
#include "zel/ref.h"
#include "zel/results.h"
#include "zel/services.h"
#include "zel/sound_format.h"
#include "zel/stream.h"
#include "zel/unknown.h"
