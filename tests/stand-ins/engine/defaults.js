'use strict';
// Realistic answers for every agent endpoint, used where a test has scripted nothing.

const now = () => new Date().toISOString();

function deskView() {
  return {
    agent: { name: 'Ada Byron', status: 'AVAILABLE', online: true },
    business: 'Velmora Demo Ltd',
    privacy: { allowDecline: true, allowCallBack: true, allowDialPad: true },
    lines: [{ id: 'line-main', e164: '+442071234567', label: 'Main' }],
    departments: [
      {
        id: 'dep-sales', name: 'Sales', waiting: 1, oldestSince: now(),
        callers: [{ callId: 'call-77', position: 1, from: '+447700900123', name: 'Bo Jensen', since: now() }],
        team: [{ ref: 'mate-1', name: 'Cy Olsen', status: 'BUSY', online: true }],
      },
    ],
    today: { answered: 4, missed: 1, declined: 0, talkSec: 1260 },
    recent: [
      { callId: 'call-70', direction: 'INBOUND', number: '+447700900999', name: 'Eve Stone', at: now(), seconds: 312, result: 'ANSWERED' },
    ],
  };
}

function stationView() {
  return { name: 'Front desk 2', business: 'Velmora Demo Ltd', onShift: null };
}

function searchHits() {
  return [{ number: '+447700900123', name: 'Bo Jensen', label: 'Mobile', calls: 3 }];
}

function roomToken(room) {
  return { url: 'ws://127.0.0.1:7880', room, token: 'livekit-token-' + room };
}

// The data of a bearer endpoint's answer, or undefined for an acknowledgement.
function answerFor(method, path) {
  const [route] = path.split('?');
  if (method === 'GET' && route === '/v1/agent/me') return { success: true, data: deskView() };
  if (method === 'GET' && route === '/v1/agent/station') return { success: true, data: stationView() };
  if (method === 'GET' && route === '/v1/agent/search') return { success: true, data: searchHits() };
  if (method === 'POST' && route === '/v1/agent/lobby-token') return { success: true, data: roomToken('lobby-agent-1') };
  if (method === 'POST' && route === '/v1/agent/station-token') return { success: true, data: roomToken('station-1') };
  let match = /^\/v1\/agent\/calls\/([^/]+)\/(accept|take|join)$/.exec(route);
  if (method === 'POST' && match) return { success: true, data: roomToken('call-' + decodeURIComponent(match[1])) };
  match = /^\/v1\/agent\/calls\/([^/]+)\/(decline|hangup|call-back)$/.exec(route);
  if (method === 'POST' && match) return { success: true };
  if (method === 'POST' && (route === '/v1/agent/calls' || route === '/v1/agent/available')) return { success: true };
  if (method === 'DELETE' && (route === '/v1/agent/shift' || route === '/v1/agent/device')) return { success: true };
  return null;
}

module.exports = { answerFor, deskView, stationView, searchHits, roomToken };
