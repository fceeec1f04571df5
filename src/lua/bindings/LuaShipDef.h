#pragma once
// The read-only table "ShipDef": one entry per ship definition, keyed by its id, with the
// definition's values under the names scripts use and, under "raw", the whole definition file.

namespace LuaShipDef {
	// Builds the table from the definitions loaded now and publishes it under "CoreImports".
	void Register();
} // namespace LuaShipDef
