--[[
Velumo for darktable: retouches every exported picture with the velumo
command line, once darktable has written the file, in place.

Load it from luarc (require "velumo" with this file in darktable's lua
folder) or with darktable-cli --luacmd 'dofile("/path/to/velumo.lua")'.
The levels, the method and the program are darktable preferences (Lua
options); the exported file keeps its name and format.

The command is run through darktable's shell (dt.control.execute), so every
argument, file names included, goes in POSIX single quotes, inside which
the shell expands nothing; a quote in a name is closed, escaped and
reopened.
]]

local dt = require "darktable"

local SCRIPT = "velumo"

-- The formats that velumo writes, by the extensions darktable gives them.
local WRITTEN_FORMATS = { jpg = true, jpeg = true, png = true, tif = true, tiff = true, webp = true }
local METHODS = { "log", "balance" }

-- Each setting: its darktablerc key below lua/velumo/, its type, its default
-- and, shown in the preferences dialog, its label, its tooltip and its range
-- or choices.
local SETTINGS = {
  { "program", "string", "velumo", "Velumo: program",
    "the velumo command line: its name on PATH or its full path" },
  { "smooth_level", "integer", 8, "Velumo: smoothing level",
    "skin smoothing, 1 (least) to 10 (most)", 1, 10 },
  { "whiten_level", "integer", 5, "Velumo: whitening level",
    "whitening, 1 (least) to 10 (most)", 1, 10 },
  { "whiten_method", "enum", METHODS[1], "Velumo: whitening method",
    "log: a log tone curve; balance: colour balance", table.unpack(METHODS) },
}

-- The preferences dialog exists with darktable's window only; registering
-- without it (darktable-cli) blocks. Both read the same darktablerc keys.
if dt.configuration.has_gui then
  for _, setting in ipairs(SETTINGS) do
    dt.preferences.register(SCRIPT, setting[1], setting[2], setting[4], setting[5], setting[3],
      table.unpack(setting, 6))
  end
end

local function valid(setting, value)
  local kind, choices = setting[2], { table.unpack(setting, 6) }
  if kind == "integer" then return value >= choices[1] and value <= choices[2] end
  if kind == "enum" then
    for _, choice in ipairs(choices) do
      if value == choice then return true end
    end
    return false
  end
  return value ~= ""
end

-- A setting's value, or its default where darktablerc holds none (or one
-- outside its range).
local function setting_value(name)
  for _, setting in ipairs(SETTINGS) do
    if setting[1] == name then
      local value = dt.preferences.read(SCRIPT, name, setting[2])
      if valid(setting, value) then return value end
      return setting[3]
    end
  end
  error("no setting " .. name)
end

-- The text as one shell word that the shell takes literally.
local function shell_quoted(text)
  return "'" .. text:gsub("'", [['\'']]) .. "'"
end

local function command_line(words)
  local quoted = {}
  for index, word in ipairs(words) do quoted[index] = shell_quoted(tostring(word)) end
  return table.concat(quoted, " ")
end

local function report(message)
  dt.print("Velumo: " .. message)
  io.stderr:write("velumo.lua: ", message, "\n")
end

-- A name beside the file, in its folder, with its extension, so that velumo
-- writes the same format; velumo never overwrites its input.
local function scratch_name(filename)
  local folder, base = filename:match("^(.-)([^/]*)$")
  return folder .. ".velumo-" .. base
end

-- The quality of a format that has one (JPEG, WebP), as darktable exports it.
local function quality_of(format)
  local ok, quality = pcall(function() return format.quality end)
  if ok and type(quality) == "number" and quality >= 1 and quality <= 100 then
    return math.floor(quality)
  end
  return nil
end

local function retouch(filename, format)
  local extension = (filename:match("%.([^./]+)$") or ""):lower()
  if not WRITTEN_FORMATS[extension] then
    report(filename .. " left as exported: velumo writes JPEG, PNG, TIFF and WebP only")
    return
  end
  local scratch = scratch_name(filename)
  local words = {
    setting_value("program"), "--quiet", "--force",
    "--smooth", setting_value("smooth_level"),
    "--whiten", setting_value("whiten_level"),
    "--method", setting_value("whiten_method"),
  }
  local quality = quality_of(format)
  if quality then
    table.insert(words, "--quality")
    table.insert(words, quality)
  end
  table.insert(words, filename)
  table.insert(words, "-o")
  table.insert(words, scratch)
  local status = dt.control.execute(command_line(words))
  if status ~= 0 then
    os.remove(scratch)
    report(filename .. " left as exported: velumo failed (status " .. tostring(status) .. ")")
    return
  end
  local renamed, problem = os.rename(scratch, filename)
  if not renamed then
    os.remove(scratch)
    report(filename .. " left as exported: " .. tostring(problem))
  end
end

dt.register_event(SCRIPT, "intermediate-export-image",
  function(event, image, filename, format, storage)
    retouch(filename, format)
  end)
