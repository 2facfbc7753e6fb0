/* The stand-in SDK's parts: each answers the names of its own functions
 * (NULL for any other). */
#pragma once
#include "nvn.h"

PFNNVNGENERICFUNCPTRPROC nvn_sdk_state_proc(const char* name);
PFNNVNGENERICFUNCPTRPROC nvn_sdk_cmdbuf_proc(const char* name);
