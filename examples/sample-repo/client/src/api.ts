import axios from 'axios';

/** Reads the orders from the orders service. */
export async function fetchOrders() {
  const response = await fetch('/api/orders');
  return response.json();
}

export async function createOrder(order: object) {
  return axios.post('/api/orders', order);
}
