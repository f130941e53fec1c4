#pragma once
class TLoginForm;

// Starts the catalogue request on the main window's client; the reply
// handler fills AppState().CatalogueText later.
void GetSysObjFormUrl(TLoginForm& form);
