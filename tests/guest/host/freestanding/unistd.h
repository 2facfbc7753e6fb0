/* Freestanding unistd declarations for lifted C (see string.h here). */
#pragma once
