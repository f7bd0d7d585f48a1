-- Drives headless Ardour (ardour7-lua) for the DAW tests, on the Dummy backend.
--
--   create DIR NAME INPUTS            a session with one track of INPUTS inputs and two outputs, saved
--   play DIR NAME FORMAT SCRIPT OUT   loads it, inserts the plug-in (FORMAT "VST3" or "LV2"), runs the
--                                     steps of SCRIPT, exports the session range to OUT/export.wav
--                                     and saves
--   export DIR NAME FORMAT SCRIPT OUT loads a saved session, whose plug-in comes from its saved
--                                     state, runs the steps of SCRIPT and exports the session range
--                                     to OUT/export.wav; saves nothing
--
-- Steps, one a line, run in order:
--   preset LABEL            the plug-in's preset of that label, loaded as Ardour's preset menu does
--   set ID INDEX VALUE      a control: VST3 by INDEX (normalised VALUE), LV2 by ID (VALUE in its units)
--   settle                  half a second of audio through the plug-in, however long the engine
--                           takes to run it: what was set has reached it and its glides have ended
--   await-latency SAMPLES   waits until the plug-in's and the track's latency are SAMPLES
--   await ID INDEX VALUE TOLERANCE
--                           waits until the control reads VALUE, give or take TOLERANCE (addressed
--                           and valued as "set" does)
--   bypass-from SAMPLE      Ardour's bypass of the plug-in, automated to engage at SAMPLE
--   bypass                  Ardour's bypass of the plug-in, engaged now
--   read [TAG]              reports every control as Ardour's own controls show it: "read TAG", then
--                           "value ID VALUE" (VST3: the parameter's index and its normalised value)
--
-- Everything the driver checks is printed as "emberforge: KEY VALUE..." lines; any failure ends the
-- script with an error (and a non-zero status) before it could export or save. An await that runs
-- out of time says so ("emberforge: await-timeout ...") and goes on: the test then sees what came.
--
-- Ardour and the plug-in finish what a step starts in their own time: a value reaches the plug-in
-- in the engine's next cycle, and what the plug-in does in reply reaches Ardour from the plug-in's
-- timer and Ardour's own threads. So every wait is for a condition, with a generous limit, never
-- for a fixed time, which a busy machine would outlast.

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

-- Far beyond what any wait takes, and within the time the test gives a whole run. Counted in
-- sleeps rather than read from the wall clock, which a machine may step while a test runs; on a
-- busy machine each sleep lasts longer, which only makes the limit more generous.
local generousSeconds = 30
local pollMicroseconds = 10000

-- True once the condition holds; false if it did not within the limit.
local function waitFor (condition)
	for _ = 1, generousSeconds * 1000000 // pollMicroseconds do
		if condition () then return true end
		ARDOUR.LuaAPI.usleep (pollMicroseconds)
	end
	return condition ()
end

-- Once one await has run out of time the run has failed: the later ones only look, so that a run
-- of many awaits still ends within one limit.
local awaitsExpired = false

local function await (what, condition, ...)
	if awaitsExpired then
		if not condition () then report ("await-timeout", what, ...) end
		return
	end
	if not waitFor (condition) then
		awaitsExpired = true
		report ("await-timeout", what, ...)
	end
end

-- Counted in samples the engine processed, not in time: a machine too busy to run the engine at
-- its pace makes the wait longer, never the plug-in's share of audio shorter.
local settleSamples = 24000

-- The engine's count starts again from 0 if its backend restarts: what it ran since then counts.
local function settle ()
	local last, processed = AudioEngine:processed_samples (), 0
	assert (waitFor (function ()
		local now = AudioEngine:processed_samples ()
		processed = processed + (now >= last and now - last or now)
		last = now
		return processed >= settleSamples
	end), "the engine did not run half a second of audio in " .. generousSeconds .. " s")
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

-- The control a "set", "await" step addresses: VST3 by index, LV2 by ID.
local function controlOf (proc, format, id, index)
	if format == "LV2" then
		return lv2Control (proc, id)
	end
	local automatable = proc:to_automatable ()
	for param in automatable:all_automatable_params ():iter () do
		if param:type () == ARDOUR.AutomationType.PluginAutomation and param:id () == index then
			return automatable:automation_control (param, false)
		end
	end
	error ("no VST3 control " .. id)
end

local function runSteps (script, proc, format, track)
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
		elseif step == "await-latency" then
			local samples = tonumber (words[2])
			await ("latency", function ()
				return proc:to_plugininsert ():signal_latency () == samples and track:signal_latency () == samples
			end, samples)
		elseif step == "await" then
			local id, index, value, tolerance = words[2], tonumber (words[3]), tonumber (words[4]), tonumber (words[5])
			local control = controlOf (proc, format, id, index)
			await (id, function () return math.abs (control:get_value () - value) <= tolerance end, value)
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

local function loadTrack (dir, name)
	assert (load_session (dir, name), "cannot load the session")
	local track = Session:route_by_name ("Track"):to_track ()
	assert (not track:isnil (), "no track")
	return track
end

-- The session range, as 32-bit float, to OUT/export.wav; reports what Ardour compensates first.
local function exportRange (track, proc, out)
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
end

local function play (dir, name, format, script, out)
	local track = loadTrack (dir, name)
	local proc = insertPlugin (track, format)
	settle ()
	runSteps (script, proc, format, track)
	exportRange (track, proc, out)

	-- A save while the engine still runs, so that the plug-in's state is what the session keeps.
	assert (Session:save_state ("", false, false, false, false, false) == 0, "the session is not saved")
	report ("saved")
	close_session ()
end

-- Ardour's own ardour7-export starts its export the moment the session has loaded; Ardour 7.3 then
-- now and then renders the session 16 samples early on a busy machine (or hangs), so a saved
-- session is exported here, once the loaded session has run and settled as a user's would have.
local function exportSaved (dir, name, format, script, out)
	local track = loadTrack (dir, name)
	local proc = track:nth_plugin (0)
	assert (not proc:isnil (), "the saved session has no plug-in on the track")
	settle ()
	runSteps (script, proc, format, track)
	exportRange (track, proc, out)
	close_session ()
end

local command = arg[1]
startEngine ()
if command == "create" then
	create (arg[2], arg[3], tonumber (arg[4]))
elseif command == "play" then
	play (arg[2], arg[3], arg[4], arg[5], arg[6])
elseif command == "export" then
	exportSaved (arg[2], arg[3], arg[4], arg[5], arg[6])
else
	error ("unknown command " .. tostring (command))
end
report ("done")
