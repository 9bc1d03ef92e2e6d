/*
 * Defines the one shared line record, constant-initialised to its header defaults.
 */
#include "program/serial/line_settings.h"

constinit LineSettingsRecord LineSettings;
