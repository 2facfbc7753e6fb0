/*
 * Declares the locale interface, reduced to the decimal point string.
 */
#pragma once
struct lconv { char* decimal_point; };
struct lconv* localeconv(void);
