-- Drives headless Ardour (ardour7-lua) for the DAW tests, on the Dummy backend.
--
--   create DIR NAME INPUTS            a session with one track of INPUTS inputs and two outputs, saved
--   play DIR NAME FORMAT SCRIPT OUT   loads it, inserts the plug-in (FORMAT "VST3" or "LV2"), runs the
--                                     steps of SCRIPT, exports the session range to OUT and saves
--
-- Steps, one a line, run in order:
--   preset LABEL            the plug-in's preset of that label, loaded as Ardour's preset menu does
--   set ID INDEX VALUE      a control: VST3 by INDEX (normalised VALUE), LV2 by ID (VALUE in its units)
--   settle                  lets the plug-in's own follow-up changes (and its latency) land
--   bypass-from SAMPLE      Ardour's bypass of the plug-in, automated to engage at SAMPLE
--   bypass                  Ardour's bypass of the plug-in, engaged now
--   read [TAG]              reports every control as Ardour's own controls show it: "read TAG", then
--                           "value ID VALUE" (VST3: the parameter's index and its normalised value)
--
-- Everything the driver checks is printed as "emberforge: KEY VALUE..." lines; any failure ends the
-- script with an error (and a non-zero status) before it could export or save.

-- Line by line, so that what was printed survives a crash of Ardour's on its way out.
io.stdout:setvbuf ("line")

local presetUuid = "0c7e5d1a-8f34-4b62-a9d3-5e1f7c2b9a40" -- export/emberforge-float-wav.preset
local pluginUri = "https://corvenne.com/plugins/emberforge"

local function report (...)
	io.stdout:write ("emberforge: " .. table.concat ({ ... }, " ") .. "\n")
end

local function startEngine ()
	assert (AudioEngine:set_backend ("None (Dummy)", "", ""), "no Dummy backend")
	AudioEngine:start (false)
	assert (AudioEngine:running (), "the audio engine does not run")
end

-- The track must feed the master bus, which is what an export records.
local function feedsMaster (track)
	local out = track:output ()
	return out:nth (0):connected_to ("Master/audio_in 1") and out:nth (1):connected_to ("Master/audio_in 2")
end

local function settle ()
	for _ = 1, 5 do ARDOUR.LuaAPI.usleep (100000) end
end

local function create (dir, name, inputs)
	assert (create_session (dir, name, 48000), "cannot create the session")
	local tracks = Session:new_audio_track (inputs, 2, nil, 1, "Track", ARDOUR.PresentationInfo.max_order,
	                                        ARDOUR.TrackMode.Normal, true)
	assert (tracks:size () == 1, "no track")
	-- Ardour connects a new track to the master bus on a thread of its own: a save before that
	-- keeps a track that feeds nothing.
	local track = tracks:front ()
	for _ = 1, 50 do
		if feedsMaster (track) then break end
		ARDOUR.LuaAPI.usleep (20000)
	end
	assert (feedsMaster (track), "the new track is not connected to the master bus")
	Session:save_state ("", false, false, false, false, false)
	report ("created", dir, name)
	close_session ()
end

local function insertPlugin (track, format)
	local proc
	if format == "VST3" then
		proc = ARDOUR.LuaAPI.new_plugin (Session, "Corvenne Emberforge", ARDOUR.PluginType.VST3, "")
	elseif format == "LV2" then
		proc = ARDOUR.LuaAPI.new_plugin (Session, pluginUri, ARDOUR.PluginType.LV2, "")
	else
		error ("unknown format " .. tostring (format))
	end
	assert (not proc:isnil (), "the plug-in is not found: " .. format)
	assert (track:add_processor_by_index (proc, 0, nil, true) == 0, "the plug-in cannot be inserted")
	return proc
end

-- LV2 parameters are properties, named by Ardour after their URI: "property-<plugin>:<id>".
local function lv2Control (proc, id)
	local automatable = proc:to_automatable ()
	local suffix = ":" .. id
	for param in automatable:all_automatable_params ():iter () do
		local control = automatable:automation_control (param, false)
		local name = control:name ()
		if name:sub (1, 9) == "property-" and name:sub (-#suffix) == suffix then
			return control
		end
	end
	error ("no LV2 control " .. id)
end

-- The host's bypass control: the plug-in's designated bypass (VST3 "Bypass", LV2 "Enabled").
local function bypassControl (proc, format)
	local automatable = proc:to_automatable ()
	local wanted = format == "VST3" and "Bypass" or "Enabled"
	for param in automatable:all_automatable_params ():iter () do
		local control = automatable:automation_control (param, false)
		if control:name () == wanted or control:desc ().label == wanted then
			return control
		end
	end
	error ("no bypass control " .. wanted)
end

local function bypassValue (format, bypassed)
	if format == "VST3" then return bypassed and 1 or 0 end
	return bypassed and 0 or 1 -- LV2 "enabled"
end

local function readControls (proc, format)
	local automatable = proc:to_automatable ()
	for param in automatable:all_automatable_params ():iter () do
		local control = automatable:automation_control (param, false)
		local name = control:name ()
		if format == "LV2" then
			if name:sub (1, 9) == "property-" then
				report ("value", name:match (":([^:]+)$"), string.format ("%.9g", control:get_value ()))
			end
		elseif param:type () == ARDOUR.AutomationType.PluginAutomation then
			report ("value", param:id (), string.format ("%.9g", control:get_value ()))
		end
	end
end

local function split (line)
	local words = {}
	for word in line:gmatch ("%S+") do words[#words + 1] = word end
	return words
end

local function runSteps (script, proc, format)
	local plugin = proc:to_plugininsert ():plugin (0)
	for line in io.lines (script) do
		local words = split (line)
		local step = words[1]
		if step == nil then
		elseif step == "preset" then
			local label = line:match ("^preset%s+(.-)%s*$")
			local preset = plugin:preset_by_label (label)
			assert (preset, "no preset " .. label)
			assert (plugin:load_preset (preset), "the preset does not load: " .. label)
		elseif step == "set" then
			local id, index, value = words[2], tonumber (words[3]), tonumber (words[4])
			if format == "VST3" then
				assert (ARDOUR.LuaAPI.set_processor_param (proc, index, value), "cannot set " .. id)
			else
				lv2Control (proc, id):set_value (value, PBD.GroupControlDisposition.NoGroup)
			end
		elseif step == "settle" then
			settle ()
		elseif step == "bypass" then
			bypassControl (proc, format):set_value (bypassValue (format, true), PBD.GroupControlDisposition.NoGroup)
		elseif step == "bypass-from" then
			local control = bypassControl (proc, format)
			local list = control:alist ()
			local at = tonumber (words[2])
			list:clear_list ()
			list:add (Temporal.timepos_t (0), bypassValue (format, false), false, true)
			list:add (Temporal.timepos_t (at - 1), bypassValue (format, false), false, true)
			list:add (Temporal.timepos_t (at), bypassValue (format, true), false, true)
			control:set_automation_state (ARDOUR.AutoState.Play)
		elseif step == "read" then
			report ("read", words[2] or "")
			readControls (proc, format)
		else
			error ("unknown step " .. step)
		end
	end
end

local function play (dir, name, format, script, out)
	assert (load_session (dir, name), "cannot load the session")
	local track = Session:route_by_name ("Track"):to_track ()
	assert (not track:isnil (), "no track")
	local proc = insertPlugin (track, format)
	settle ()
	runSteps (script, proc, format)
	assert (feedsMaster (track), "the track does not feed the master bus")

	local range = Session:locations ():session_range_location ()
	assert (range, "no session range")
	local first, last = range:start ():samples (), range:_end ():samples ()
	report ("latency", proc:to_plugininsert ():signal_latency ())
	report ("track-latency", track:signal_latency ())

	local export = Session:simple_export ()
	assert (export:set_preset (presetUuid), "the export preset is not found")
	export:set_folder (out)
	export:set_name ("export")
	export:set_range (first, last)
	assert (export:check_outputs (), "nothing to export")
	assert (export:run_export (), "the export failed")
	report ("exported", first, last)

	-- A save while the engine still runs, so that the plug-in's state is what the session keeps.
	assert (Session:save_state ("", false, false, false, false, false) == 0, "the session is not saved")
	report ("saved")
	close_session ()
end

local command = arg[1]
startEngine ()
if command == "create" then
	create (arg[2], arg[3], tonumber (arg[4]))
elseif command == "play" then
	play (arg[2], arg[3], arg[4], arg[5], arg[6])
else
	error ("unknown command " .. tostring (command))
end
report ("done")
