#pragma once

// Removes what imports of a server killed half-way left in the temporary folder: import scripts
// and staging databases of the server's user (readable by that user only) that none of its
// processes holds open: never those of an import that is running, also not another server's. Logs
// one line for each file removed.
void RemoveImportLeftovers();
