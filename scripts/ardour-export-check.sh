#!/usr/bin/env bash
# Builds an Ardour session headless (stereo tracks, each with an audio region
# of a generated WAV, and the plug-ins) and exports it N times with
# ardour7-export, counting the runs that fail (an abort is exit 134).
#
#   scripts/ardour-export-check.sh [BUILD] [--plugins all|none|NAME[,NAME...]]
#       [--format lv2|vst3|both] [--runs N] [--tracks N] [--seconds S] [--live]
#       [--other URI] [--work DIR]
#
# BUILD defaults to build/. --plugins takes product names as the bundles are
# named (build/bundles/LV2/<name>.lv2); the default is all. Each plug-in goes
# on a track of its own ("both" puts each on two, LV2 and VST3); --tracks
# defaults to 14 (or more when there are more plug-ins), so "none" and a
# single plug-in export the same tracks as all fourteen. --live sets every
# plug-in's Live switch. --other puts the LV2 plug-in URI (of any maker) on
# 14 tracks instead of ours, for a comparison. The bundles are copied into a
# scratch HOME (WORK/home/.lv2, .vst3), which Ardour's own settings use too.
# The logs of failed runs are kept in WORK (default: a temporary folder).
# Needs Ardour 7 (Debian: apt-get install ardour), python3 and a build.
set -euo pipefail

build=build
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
    build="$1"
    shift
fi
plugins=all format=lv2 runs=20 tracks="" seconds=4 live=0 work="" other=""
while [ $# -gt 0 ]; do
    case "$1" in
        --plugins) plugins="$2"; shift 2 ;;
        --format) format="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --tracks) tracks="$2"; shift 2 ;;
        --seconds) seconds="$2"; shift 2 ;;
        --live) live=1; shift ;;
        --other) other="$2"; shift 2 ;;
        --work) work="$2"; shift 2 ;;
        -h|--help) sed -n '2,19p' "$0"; exit 0 ;;
        *) echo "ardour-export-check.sh: unknown option $1" >&2; exit 2 ;;
    esac
done

for tool in ardour7-lua ardour7-export python3; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "ardour-export-check.sh: $tool not found (Debian: apt-get install ardour python3)" >&2
        exit 2
    fi
done
case "$format" in lv2|vst3|both) ;; *) echo "ardour-export-check.sh: --format is lv2, vst3 or both" >&2; exit 2 ;; esac
bundles="$build/bundles"
[ -d "$bundles/LV2" ] || { echo "ardour-export-check.sh: no bundles in $bundles" >&2; exit 2; }

if [ -z "$work" ]; then
    work="$(mktemp -d /tmp/ardour-export-check.XXXXXX)"
fi
mkdir -p "$work"
work="$(cd "$work" && pwd)"
home="$work/home"
rm -rf "$home" "$work/session"
mkdir -p "$home/.lv2" "$home/.vst3"
cp -r "$bundles"/LV2/*.lv2 "$home/.lv2/"
[ -d "$bundles/VST3" ] && cp -r "$bundles"/VST3/*.vst3 "$home/.vst3/"
if [ "$format" != lv2 ]; then
    # The headless tools read Ardour's plug-in cache only: fill it. A cache
    # counts when it is newer than its module, so the copies are dated back.
    find "$home/.vst3" -exec touch -h -d 2020-01-01 {} +
    scanner="$(ls /usr/lib/ardour*/ardour-vst3-scanner 2>/dev/null | head -n 1)"
    [ -n "$scanner" ] || { echo "ardour-export-check.sh: ardour-vst3-scanner not found" >&2; exit 2; }
    for b in "$home"/.vst3/*.vst3; do
        HOME="$home" LD_LIBRARY_PATH="$(dirname "$scanner")" "$scanner" -q -f "$b" \
            || { echo "ardour-export-check.sh: $scanner failed on $b" >&2; exit 1; }
    done
fi

# The plug-ins: "name<TAB>LV2 URI<TAB>format" per line, the stereo variant.
list="$work/plugins.txt"
: > "$list"
if [ -n "$other" ]; then
    for _ in $(seq 1 14); do printf '%s\t%s\tlv2\n' "$other" "$other" >> "$list"; done
    plugins="$other" format=lv2
elif [ "$plugins" != none ]; then
    for b in "$bundles"/LV2/*.lv2; do
        name="$(basename "$b" .lv2)"
        if [ "$plugins" != all ] && ! printf ',%s,' "$plugins" | grep -qiF ",$name,"; then
            continue
        fi
        uri="$(grep -o '<urn:velk:[^>:]*>' "$b/manifest.ttl" | head -n 1 | tr -d '<>')"
        [ "$format" = vst3 ] || printf '%s\t%s\tlv2\n' "$name" "$uri" >> "$list"
        [ "$format" = lv2 ] || printf '%s\t%s\tvst3\n' "$name" "$uri" >> "$list"
    done
    if [ ! -s "$list" ]; then
        echo "ardour-export-check.sh: no bundle matches --plugins $plugins" >&2
        exit 2
    fi
fi
count="$(wc -l < "$list")"
[ -n "$tracks" ] || tracks=$(( count > 14 ? count : 14 ))

rate=48000
wav="$work/programme.wav"
python3 - "$wav" "$rate" "$seconds" <<'EOF'
# Stereo 16-bit programme: two tones, a decaying burst every half second and
# low noise, different in each channel, peaking near -6 dBFS.
import math, random, struct, sys, wave
path, rate, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
rng = random.Random(41)
frames = bytearray()
for n in range(int(rate * seconds)):
    t = n / rate
    burst = math.exp(-(t % 0.5) * 30.0) * 0.2
    l = 0.15 * math.sin(2 * math.pi * 110 * t) + 0.1 * math.sin(2 * math.pi * 3150 * t) \
        + burst * math.sin(2 * math.pi * 700 * t) + 0.02 * rng.uniform(-1, 1)
    r = 0.15 * math.sin(2 * math.pi * 165 * t) + 0.1 * math.sin(2 * math.pi * 5200 * t) \
        + burst * math.sin(2 * math.pi * 1200 * t) + 0.02 * rng.uniform(-1, 1)
    frames += struct.pack('<hh', int(l * 32767), int(r * 32767))
with wave.open(path, 'wb') as w:
    w.setnchannels(2)
    w.setsampwidth(2)
    w.setframerate(rate)
    w.writeframes(bytes(frames))
EOF

# The session: tracks and plug-ins made by Ardour itself.
cat > "$work/make-session.lua" <<'EOF'
local work, tracks, live = arg[1], tonumber (arg[2]), arg[3] == "1"
local plugins = {}
for line in io.lines (work .. "/plugins.txt") do
    local name, uri, format = line:match ("^(.-)\t(.-)\t(.*)$")
    plugins[#plugins + 1] = { name = name, uri = uri, format = format }
end
AudioEngine:set_backend ("None (Dummy)", "", "")
if not create_session (work .. "/session", "session", 48000) then
    print ("cannot create the session"); os.exit (1)
end
local made = Session:new_audio_track (2, 2, nil, tracks, "Track", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true, false)
local i = 0
for t in made:iter () do
    i = i + 1
    local p = plugins[i]
    if p ~= nil then
        local proc
        if p.format == "vst3" then
            proc = ARDOUR.LuaAPI.new_plugin (Session, p.name, ARDOUR.PluginType.VST3, "")
        else
            proc = ARDOUR.LuaAPI.new_plugin (Session, p.uri, ARDOUR.PluginType.LV2, "")
        end
        if proc:isnil () then
            print ("plug-in not found: " .. p.name); os.exit (1)
        end
        if t:add_processor_by_index (proc, 0, nil, true) ~= 0 then
            print ("plug-in not added: " .. p.name); os.exit (1)
        end
        if live then
            local pi = proc:to_insert ()
            local plug = pi:plugin (0)
            for j = 0, plug:parameter_count () - 1 do
                if plug:parameter_is_control (j) and plug:parameter_is_input (j)
                   and plug:parameter_label (j):find ("^Live") then
                    ARDOUR.LuaAPI.set_plugin_insert_param (pi, j, 1)
                end
            end
        end
        print ("added " .. p.name .. " (" .. p.format .. ") on " .. t:name () .. ", latency "
               .. proc:signal_latency ())
    end
end
Session:save_state ("", false, false, false, false, false)
close_session ()
EOF
echo "== building the session in $work/session ($tracks tracks, $count plug-ins, $format)"
if ! HOME="$home" ardour7-lua "$work/make-session.lua" "$work" "$tracks" "$live" \
        > "$work/make-session.log" 2>&1; then
    cat "$work/make-session.log" >&2
    exit 1
fi
grep '^added ' "$work/make-session.log" || true

# Each track's playlist gets a region of the programme; the session range is
# the programme's length.
python3 - "$work/session/session.ardour" "$wav" "$rate" "$seconds" <<'EOF'
import os, shutil, sys, wave
import xml.etree.ElementTree as ET
path, wav, rate, seconds = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
with wave.open(wav, 'rb') as w:
    frames = w.getnframes()
audio = os.path.join(os.path.dirname(path), 'interchange', 'session', 'audiofiles')
os.makedirs(audio, exist_ok=True)
shutil.copy(wav, os.path.join(audio, 'programme.wav'))
length = 'a%d' % (frames * 282240000 // rate)   # superclock ticks
tree = ET.parse(path)
root = tree.getroot()
next_id = int(root.get('id-counter', '100000'))
def new_id():
    global next_id
    next_id += 1
    return str(next_id)
sources, regions = root.find('Sources'), root.find('Regions')
ids = []
for ch in range(2):
    ids.append(new_id())
    ET.SubElement(sources, 'Source', {'name': 'programme.wav', 'type': 'audio', 'flags': '', 'id': ids[-1],
                  'natural-position': 'a0', 'captured-for': '', 'channel': str(ch), 'origin': '', 'gain': '1'})
def region(parent, name):
    r = ET.SubElement(parent, 'Region', {'name': name, 'muted': '0', 'opaque': '1', 'locked': '0',
        'video-locked': '0', 'automatic': '0', 'whole-file': '1' if parent is regions else '0',
        'import': '1', 'external': '0', 'position-locked': '0', 'start': 'a0', 'length': length + '@a0',
        'position': 'a0', 'sync-position': 'a0', 'ancestral-start': 'a0', 'ancestral-length': 'a0@a0',
        'stretch': '1', 'shift': '1', 'layering-index': '0', 'scale-amplitude': '1', 'id': new_id(),
        'type': 'audio', 'channels': '2', 'source-0': ids[0], 'source-1': ids[1],
        'master-source-0': ids[0], 'master-source-1': ids[1]})
    return r
region(regions, 'programme')
for n, playlist in enumerate(root.find('Playlists').findall('Playlist')):
    region(playlist, 'programme.%d' % (n + 1))
locations = root.find('Locations')
for loc in locations.findall('Location'):
    if 'IsSessionRange' in loc.get('flags', ''):
        locations.remove(loc)
ET.SubElement(locations, 'Location', {'id': new_id(), 'name': 'session', 'start': 'a0',
              'end': length, 'flags': 'IsSessionRange', 'locked': '0', 'cue': '0'})
root.set('id-counter', str(next_id + 1))
tree.write(path, encoding='UTF-8', xml_declaration=True)
EOF

echo "== exporting $runs times"
fails=0 aborts=0
for run in $(seq 1 "$runs"); do
    out="$work/out-$run.wav"
    log="$work/export-$run.log"
    set +e
    HOME="$home" ardour7-export -b float -o "$out" "$work/session" session > "$log" 2>&1
    rc=$?
    set -e
    done_line=no
    grep -q 'Done\.' "$log" && done_line=yes
    if [ "$rc" -ne 0 ]; then
        fails=$((fails + 1))
        [ "$rc" -eq 134 ] && aborts=$((aborts + 1))
        reason="$(grep -m 1 -E 'free\(\)|corruption|Assertion|terminate|Segmentation' "$log" || true)"
        echo "run $run: exit $rc (Done.: $done_line) ${reason}  [$log]"
    else
        echo "run $run: exit 0"
        rm -f "$log"
    fi
    rm -f "$out"
done
echo "== $runs runs, $fails failed, $aborts aborted (exit 134); plug-ins: $plugins, $format; work: $work"
[ "$fails" -eq 0 ]
