// Every sensor command class, opcodes 4 to 242. Each class lists its payload
// once (RequestLayout / ReplyLayout, see cmd/CmdLayout.h); the layout engine
// packs and parses it. The tools' commands are in cmd/ToolCommands.h, the
// rest in cmd/CatalogueCommands.h. Classes with a layout the engine cannot express
// override the operations concerned (Commands.cpp).
//
// Fields are public members named after what they carry; fields of commands
// the tools do not use are opaque bytes. Accessors of the commands the tools
// use:
//   Atomic_Get_Config       requestedLength (128); config (TarnConfigRecord):
//                           GetConfig/SetConfig, GetVendorId, GetProductId,
//                           GetSerialNumber, GetFirmwareRev
//   Atomic_Reset            no fields
//   Atomic_File_Read        request: SetName/GetName/GetNameLength
//                           reply: attributes (TarnFileAttributes), GetData/
//                           GetDataLength (attributes.size bytes); sensor side SetData
//   Atomic_File_Write       attributes, SetName/GetName/GetNameLength,
//                           SetData (also sets attributes.size)/GetData/GetDataLength
//   Atomic_File_CD          SetName/GetName/GetNameLength
//   Atomic_File_Delete      SetName/GetName/GetNameLength, SetOption/GetOption
//   Atomic_File_Dir_FindFirst, Atomic_File_Dir_FindNext, Atomic_File_GetCwd
//                           reply: attributes, SetName/GetName/GetNameLength
//   Atomic_Format_Volume    no fields
//   Atomic_Error            SetErrorCode/GetErrorCode (the header status)
// Names hold at most 64 bytes (tarncmd::kMaxNameLength); SetName refuses a
// longer one, and a packet naming a longer one does not parse. GetName is
// always zero-terminated after the name bytes.
#pragma once

#include "cmd/CatalogueCommands.h"
#include "cmd/ToolCommands.h"
